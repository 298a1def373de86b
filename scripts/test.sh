#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test suite of ldexpl, after installing with apt-get what a fresh Debian 12 machine
# lacks for the stages chosen. The stages are in the table at the end (`--list` prints it;
# doc/testing.md says what each checks). Warnings are errors.
# Usage: scripts/test.sh [--list] [STAGE...]   (from anywhere; as root or with sudo)
#   no stage: every stage, in the order of the table at the end; STAGE...: those, each after the
#   stages whose trees it reads; --list: the stages, what each needs first and what it checks
#   LDEXPL_FUZZ_SECONDS=N  fuzzing time (default 60)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc)
BUILD_ROOT=${LDEXPL_BUILD_ROOT:-$ROOT/build/ci}
FUZZ_SECONDS=${LDEXPL_FUZZ_SECONDS:-60}
I386_TOOLCHAIN="$ROOT/cmake/i386-linux-gnu.cmake"
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# What every stage builds with. g++-12-multilib and linux-libc-dev:i386 give g++ -m32 what the
# g++-multilib metapackage would, without its conflict with the i386 cross toolchain that the
# i386 Debian packages are built with.
PACKAGES=(
  cmake make g++ g++-12-multilib linux-libc-dev:i386 clang libclang-rt-14-dev pkg-config groff-base
  libgtest-dev libgtest-dev:i386
  libbenchmark-dev libbenchmark-dev:i386
  libmpfr-dev libmpfr-dev:i386 libgmp-dev libgmp-dev:i386
  qemu-user musl-tools binutils
)
# What some stages need besides.
declare -A STAGE_PACKAGES=(
  [analyse]="clang-tidy cppcheck"
  [abi]="abigail-tools"
  [perf-report]="python3-matplotlib"
  [package]="build-essential dpkg-dev debhelper lintian crossbuild-essential-i386 autopkgtest diffoscope-minimal mmdebstrap arch-test"
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing_packages STAGE...: what those stages need.
install_missing_packages() {
  local missing=() wanted=("${PACKAGES[@]}") stage
  for stage in "$@"; do
    # shellcheck disable=SC2206 # a list of names
    wanted+=(${STAGE_PACKAGES[$stage]:-})
  done
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "== packages: all present"
    return
  fi
  echo "== packages: installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_and_build NAME [cmake arguments...]: a warning-free build in $BUILD_ROOT/NAME, of the
# type $BUILD_TYPE (Release), of the targets $TARGETS (all).
configure_and_build() {
  local name=$1
  shift
  local dir="$BUILD_ROOT/$name"
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DLDEXPL_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  # shellcheck disable=SC2086 # a list of targets
  cmake --build "$dir" -j"$JOBS" ${TARGETS:+--target $TARGETS} >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
}

# run_tests NAME [ctest arguments...]: prints the summary and the sweep digests, if any.
run_tests() {
  local dir="$BUILD_ROOT/$1"
  shift
  ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --timeout 1200 "$@" >"$dir.test.log" 2>&1 ||
    { cat "$dir.test.log"; return 1; }
  grep -E "tests passed|^(unit|fast|sweep) +=" "$dir.test.log" | sed 's/^/   /'
  if ls "$dir"/tests/sweep-digest-*.txt >/dev/null 2>&1; then
    sed 's/^/   sweep digest /' "$dir"/tests/sweep-digest-*.txt
  fi
}

# suite NAME DESCRIPTION [cmake arguments...]: every suite, the sweep included.
suite() {
  local name=$1 description=$2
  shift 2
  local started=$SECONDS
  echo "== $name: $description"
  configure_and_build "$name" "$@"
  run_tests "$name"
  echo "== $name: passed in $((SECONDS - started)) s"
}

# The sweep must give the same bits, errno and flags on every target and compiler.
compare_sweeps() {
  local reference=$1
  shift
  for name in "$@"; do
    for digest in "$BUILD_ROOT/$reference"/tests/sweep-digest-*.txt; do
      cmp -s "$digest" "$BUILD_ROOT/$name/tests/$(basename "$digest")" ||
        { echo "sweep digests differ: $reference and $name ($(basename "$digest"))"; return 1; }
    done
  done
  echo "== sweep: identical digests on $reference $*"
}

# check_cet NAME TARGET: both names of the entry point begin with ENDBR in both libraries of the
# tree NAME, and every object of its static library carries the IBT and SHSTK properties (Debian
# 12's own crti.o and crtn.o lack them, so no shared library linked here can).
check_cet() {
  local name=$1 target=$2
  local dir="$BUILD_ROOT/$name/math" endbr=endbr64 library symbol address first
  [ "$target" = i386 ] && endbr=endbr32
  for library in "$dir/libldexpl.so" "$dir/libldexpl.a"; do
    for symbol in __ldexpl ldexpl; do
      address=$(nm "$library" | awk -v s="$symbol" '$3 == s { print $1; exit }')
      [ -n "$address" ] || { echo "   $name: no $symbol in $library"; return 1; }
      first=$(objdump -d --start-address="0x$address" --stop-address="$((0x$address + 4))" "$library" |
        grep -E "^ +[0-9a-f]+:" || true)
      [[ "$first" == *"$endbr"* ]] ||
        { echo "   $name: $symbol in $(basename "$library") does not begin with $endbr: $first"; return 1; }
    done
  done
  local members properties
  members=$(ar t "$dir/libldexpl.a" | wc -l)
  properties=$(readelf -n "$dir/libldexpl.a" | grep -c "x86 feature: IBT, SHSTK" || true)
  if [ "$members" -ne "$properties" ]; then
    readelf -n "$dir/libldexpl.a"
    echo "   $name: $properties of $members objects carry IBT and SHSTK"
    return 1
  fi
  echo "   $name: __ldexpl and ldexpl begin with $endbr; $(readelf -n "$dir/libldexpl.a" |
    grep -m1 "x86 feature:" | sed 's/^ *//') on all $members objects of libldexpl.a"
}

# lto: the library and the suites built as Ubuntu and Fedora build every package, with link-time
# optimisation (GCC: -flto=auto -ffat-lto-objects; clang: -flto), for CET (-fcf-protection=full,
# whose ENDBR and properties check_cet checks) and with debug information (-g, which gives GCC's
# LTO objects a symbol of their own), by g++ and clang++ for both targets. Every suite runs but the
# emulated CPUs, whose choice of a way is made by the library's own object, compiled without LTO
# here as in the other builds. The shared library is linked by GNU ld as the flags say; the
# programs by gold, because GNU ld 2.40 binds an LTO program's call of a function that the C
# library defines too (ldexpl) to the C library's whatever the link order (the README says so). A
# consumer optimised at link time and linked by GNU ld then links the LTO-built static archive,
# and gets this library's ldexpl.
lto() {
  local started=$SECONDS compiler target name flags CET=-fcf-protection=full
  echo "== lto: g++ -flto=auto -ffat-lto-objects and clang++ -flto, with -fcf-protection=full, x86_64 and i386:"
  echo "   ENDBR at both names, IBT and SHSTK on every object of libldexpl.a, every suite but the emulated CPUs"
  for compiler in gcc clang; do
    for target in x86_64 i386; do
      name="lto-$compiler-$target"
      flags="-flto=auto -ffat-lto-objects"
      local arguments=(-DLDEXPL_BENCHMARK=OFF)
      local m32=""
      if [ "$compiler" = clang ]; then
        flags="-flto"
        arguments+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
      fi
      if [ "$target" = i386 ]; then
        arguments+=(--toolchain "$I386_TOOLCHAIN")
        m32="-m32"
      fi
      # From the environment, so that the i386 toolchain file's -m32 is kept beside it.
      CFLAGS="-g $flags $CET" CXXFLAGS="-g $flags $CET" LDFLAGS="$flags" configure_and_build "$name" "${arguments[@]}" \
        "-DCMAKE_EXE_LINKER_FLAGS=$m32 $flags -fuse-ld=gold"
      check_cet "$name" "$target"
      run_tests "$name" -LE emulated
      local cc=gcc
      [ "$compiler" = clang ] && cc=clang
      local consumer="$BUILD_ROOT/$name/lto-consumer"
      # shellcheck disable=SC2086 # flags are a list
      $cc $m32 $flags -O2 -fno-builtin -I"$BUILD_ROOT/$name/include" "$ROOT/tests/consumers/consumer.c" \
        "$BUILD_ROOT/$name/math/libldexpl.a" -lm -o "$consumer"
      "$consumer"
      echo "   $name: a consumer built with $flags and GNU ld links libldexpl.a and runs right"
    done
  done
  compare_sweeps gcc-x86_64 lto-gcc-x86_64 lto-gcc-i386 lto-clang-x86_64 lto-clang-i386
  echo "== lto: passed in $((SECONDS - started)) s"
}

# The suites labelled fast (every path of the library: behaviour, the MPFR differential, traps,
# caller states, stack alignment, callee-saved registers, threads, symbols, the tool) and what
# they need built.
FAST_TARGETS="ldexpl ldexpl_static ldexpl_behaviour_test ldexpl_mpfr_test ldexpl_traps_test ldexpl_caller_states_test
  ldexpl_stack_alignment_test ldexpl_callee_saved_test ldexpl_errno_per_thread_test ldexpl_tool_test ldexpl_tool"

# build_and_test_configuration NAME COMPILER TARGET BUILD_TYPE FLAGS [cmake arguments...]: the
# library built as a user's build makes it, the fast suites run against it. The flags come from the
# environment, so that the i386 toolchain file's -m32 is kept beside them. Every failure returns,
# since it runs where errexit does not hold.
build_and_test_configuration() {
  local name=$1 compiler=$2 target=$3 build_type=$4 flags=$5
  shift 5
  local arguments=(-DLDEXPL_BENCHMARK=OFF "$@")
  [ "$compiler" = clang ] && arguments+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  [ "$target" = i386 ] && arguments+=(--toolchain "$I386_TOOLCHAIN")
  CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags" BUILD_TYPE=$build_type TARGETS=$FAST_TARGETS \
    configure_and_build "config-$name" "${arguments[@]}" || return 1
  run_tests "config-$name" -L fast | sed "s/^   /   $name ($compiler, $target, $build_type${flags:+, $flags}): /"
}

# configuration NAME COMPILER TARGET BUILD_TYPE FLAGS [cmake arguments...]: the configuration
# started in the background, once one of the $CONFIGURATION_SLOTS slots is free, with
# $CONFIGURATION_JOBS jobs of its own; its output and status go to files that configurations
# reads in the order the configurations were started.
configuration() {
  local name=$1
  [[ "$name" =~ ${LDEXPL_CONFIGURATIONS:-.} ]] || return 0
  while [ "$(jobs -rp | wc -l)" -ge "$CONFIGURATION_SLOTS" ]; do wait -n || true; done
  rm -f "$BUILD_ROOT/config-$name.passed"
  CONFIGURATIONS_STARTED+=("$name")
  (JOBS=$CONFIGURATION_JOBS && build_and_test_configuration "$@" && touch "$BUILD_ROOT/config-$name.passed") \
    >"$BUILD_ROOT/config-$name.out" 2>&1 &
}

# configurations: the builds users make beside the distributions' (unoptimised and at every
# level, profiled, instrumented, i386 with SSE2, ThreadSanitizer, coverage), each with the fast
# suites, as many at a time as there are cores. CMake's Debug flags are -g alone, so the Debug
# builds are the -O0 ones; a build type of None takes the flags alone.
configurations() {
  local started=$SECONDS
  echo "== configurations: Debug (-O0), -Og, -Os, -O3, i386 with SSE2, profiling, instrumentation, automatic"
  echo "   variable initialisation, ThreadSanitizer with IFUNCs and without, coverage: the fast suites in each"
  # As many at a time as there are cores, each with two jobs: one configuration's configure step,
  # last links and test discovery run one process at a time, and the others fill the cores.
  CONFIGURATION_SLOTS=$JOBS
  CONFIGURATION_JOBS=2
  CONFIGURATIONS_STARTED=()
  configuration debug-gcc-x86_64 gcc x86_64 Debug ""
  configuration debug-gcc-i386-sse2 gcc i386 Debug "-msse2"
  configuration debug-clang-x86_64 clang x86_64 Debug ""
  configuration debug-clang-i386 clang i386 Debug ""
  configuration Og-gcc-x86_64 gcc x86_64 None "-Og"
  configuration Os-clang-x86_64 clang x86_64 MinSizeRel ""
  configuration O3-gcc-x86_64 gcc x86_64 None "-O3 -march=native"
  local compiler
  for compiler in gcc clang; do
    configuration "sse2-pattern-$compiler-i386" "$compiler" i386 Release "-msse2 -ftrivial-auto-var-init=pattern"
    configuration "native-$compiler-i386" "$compiler" i386 Release "-march=native"
  done
  configuration zero-gcc-x86_64 gcc x86_64 RelWithDebInfo "-ftrivial-auto-var-init=zero"
  configuration pattern-clang-x86_64 clang x86_64 Release "-ftrivial-auto-var-init=pattern"
  configuration pg-gcc-x86_64 gcc x86_64 Release "-pg"
  configuration pg-gcc-i386 gcc i386 Release "-pg"
  configuration pg-mfentry-gcc-x86_64 gcc x86_64 Release "-pg -mfentry"
  configuration instrument-gcc-x86_64 gcc x86_64 Release "-finstrument-functions"
  configuration instrument-gcc-i386-sse2 gcc i386 Debug "-finstrument-functions -msse2"
  configuration tsan-clang-x86_64 clang x86_64 Release "-fsanitize=thread"
  configuration tsan-clang-x86_64-no-ifunc clang x86_64 Release "-fsanitize=thread" -DLDEXPL_IFUNC=OFF
  configuration coverage-gcc-x86_64 gcc x86_64 Debug "--coverage"
  wait
  local name failed=()
  for name in "${CONFIGURATIONS_STARTED[@]}"; do
    cat "$BUILD_ROOT/config-$name.out"
    [ -f "$BUILD_ROOT/config-$name.passed" ] || failed+=("$name")
  done
  [ ${#failed[@]} -eq 0 ] || { echo "== configurations: failed: ${failed[*]}"; return 1; }
  echo "== configurations: passed in $((SECONDS - started)) s ($CONFIGURATION_SLOTS at a time, $CONFIGURATION_JOBS jobs each)"
}

sanitizers() {
  local started=$SECONDS
  echo "== sanitize-x86_64: g++ with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails"
  echo "   (every suite but those a sanitized build cannot run: the sweep, the consumers, the alignment"
  echo "   test, the version-node and symbols tests, unwinding, the emulated CPUs and musl)"
  configure_and_build sanitize-x86_64 -DLDEXPL_BENCHMARK=OFF "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=$SANITIZE" \
    "-DCMAKE_EXE_LINKER_FLAGS=$SANITIZE" "-DCMAKE_SHARED_LINKER_FLAGS=$SANITIZE"
  run_tests sanitize-x86_64 -LE sweep -E '^consumers\.'
  echo "== sanitize-x86_64: passed in $((SECONDS - started)) s"
}

fuzz() {
  local started=$SECONDS dir="$BUILD_ROOT/fuzz"
  echo "== fuzz: libFuzzer target ldexpl_fuzz with ASan and UBSan against the MPFR model, $FUZZ_SECONDS s"
  configure_and_build fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLDEXPL_FUZZ=ON -DBUILD_TESTING=OFF \
    -DLDEXPL_BENCHMARK=OFF "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $SANITIZE"
  rm -rf "$dir/corpus" && cp -r "$ROOT/fuzz/corpus" "$dir/corpus"
  "$dir/fuzz/ldexpl_fuzz" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "$dir/corpus" >"$dir.run.log" 2>&1 ||
    { tail -n 40 "$dir.run.log"; return 1; }
  grep -E "^Done|number_of_executed_units|new_units_added" "$dir.run.log" | sed 's/^/   /'
  echo "== fuzz: nothing found in $((SECONDS - started)) s"
}

analysers() {
  echo "== analyse: clang-tidy (.clang-tidy) and cppcheck over the project's code"
  "$ROOT/scripts/analyse.sh" "$BUILD_ROOT/gcc-x86_64" "$BUILD_ROOT/fuzz" | sed 's/^/   /'
  echo "== analyse: clean"
}

# The performance report's script, end to end but in its quick mode: timings are not tests, and
# its output goes under the build tree, not over the committed reports.
perf_report_quick() {
  local started=$SECONDS
  echo "== perf-report: scripts/perf-report.sh --quick (builds, one short run, the report and chart)"
  "$ROOT/scripts/perf-report.sh" --quick >"$BUILD_ROOT/perf-report.log" 2>&1 || { cat "$BUILD_ROOT/perf-report.log"; return 1; }
  grep -E "^wrote" "$BUILD_ROOT/perf-report.log" | sed 's/^/   /'
  local report
  report=$(ls "$ROOT"/build/perf/quick/*.md)
  grep -q "^## i386, x computed" "$report" && grep -q "<text" "$ROOT"/build/perf/quick/*.svg ||
    { echo "   the quick report lacks a table or its chart its text"; return 1; }
  echo "== perf-report: passed in $((SECONDS - started)) s"
}

abi() {
  echo "== abi: libldexpl.so.1 for x86_64 and i386 against abi/libldexpl-<target>.abi (abidiff)"
  LDEXPL_BUILD_ROOT="$BUILD_ROOT" "$ROOT/scripts/abi.sh" | sed 's/^/   /'
  echo "== abi: unchanged"
}

# copy_source DIR: the tracked (and untracked, not ignored) files of the tree into DIR, so that a
# package build leaves the clone clean.
copy_source() {
  mkdir -p "$1"
  (cd "$ROOT" && git ls-files -co --exclude-standard | tar -c -T - | tar -x -C "$1")
}

# reproducible_amd64_build DIR VERSION: builds the amd64 packages again from another source path,
# in another time zone (so another local time of day, and often another date), without the tests
# (DEB_BUILD_OPTIONS=nocheck, which must change no bit either), and requires .deb files identical
# to those in DIR; diffoscope shows a difference.
reproducible_amd64_build() {
  local dir=$1 version=$2
  local again="$dir/again/elsewhere/ldexpl-$version"
  mkdir -p "$again"
  copy_source "$again"
  (cd "$again" && TZ=Pacific/Kiritimati DEB_BUILD_OPTIONS="nocheck parallel=$JOBS" dpkg-buildpackage -us -uc -b) \
    >"$dir/again.log" 2>&1 || { tail -n 60 "$dir/again.log"; return 1; }
  local deb
  for deb in "$dir"/*_amd64.deb; do
    if ! cmp -s "$deb" "$dir/again/elsewhere/$(basename "$deb")"; then
      echo "   not reproducible: $(basename "$deb") differs between the two builds"
      diffoscope "$deb" "$dir/again/elsewhere/$(basename "$deb")" | head -n 80
      return 1
    fi
  done
  (cd "$dir" && sha256sum ./*_amd64.deb | sed 's/^/   reproducible: /')
  echo "   reproducible: the same sha256 from $dir and $dir/again/elsewhere, built in UTC and in UTC+14, with"
  echo "   the tests and without"
}

# noopt_amd64_build DIR VERSION: the amd64 packages built and tested with DEB_BUILD_OPTIONS=noopt,
# which compiles everything at -O0.
noopt_amd64_build() {
  local dir=$1/noopt version=$2
  local source="$dir/ldexpl-$version"
  mkdir -p "$source"
  copy_source "$source"
  (cd "$source" && DEB_BUILD_OPTIONS="noopt parallel=$JOBS" dpkg-buildpackage -us -uc -b) >"$dir/amd64.log" 2>&1 ||
    { tail -n 60 "$dir/amd64.log"; return 1; }
  grep -q -- "-O0" "$dir/amd64.log" || { echo "   -O0 did not reach the build"; return 1; }
  grep -E "tests passed" "$dir/amd64.log" | sed 's/^/   amd64 package build with DEB_BUILD_OPTIONS=noopt: /'
}

# run_autopkgtest DIR SOURCE VERSION LABEL: debian/tests of SOURCE against the amd64 packages in
# DIR, installed as Debian's CI installs them, and removed again.
run_autopkgtest() {
  local dir=$1 source=$2 version=$3 label=$4
  rm -rf "$dir/autopkgtest"
  as_root autopkgtest --output-dir "$dir/autopkgtest" "$source" "$dir/libldexpl1_${version}_amd64.deb" \
    "$dir/libldexpl-dev_${version}_amd64.deb" "$dir/ldexpl_${version}_amd64.deb" -- null >"$dir/autopkgtest.log" 2>&1 ||
    { cat "$dir/autopkgtest.log"; return 1; }
  sed "s/^/   $label: /" "$dir/autopkgtest/summary"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ldexpl libldexpl-dev libldexpl1 >/dev/null
}

# lto_package DIR VERSION: the amd64 packages built with the flags Ubuntu's dpkg gives every
# package (-flto=auto -ffat-lto-objects), their tests run, lintian-clean, and their debian/tests
# passed against them.
lto_package() {
  local dir=$1/lto version=$2
  local source="$dir/ldexpl-$version"
  mkdir -p "$source"
  copy_source "$source"
  (cd "$source" && DEB_CFLAGS_APPEND="-flto=auto -ffat-lto-objects" DEB_CXXFLAGS_APPEND="-flto=auto -ffat-lto-objects" \
    DEB_LDFLAGS_APPEND=-flto=auto DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -us -uc -b) >"$dir/amd64.log" 2>&1 ||
    { tail -n 60 "$dir/amd64.log"; return 1; }
  grep -q -- "-flto=auto -ffat-lto-objects" "$dir/amd64.log" || { echo "   the LTO flags did not reach the build"; return 1; }
  grep -E "tests passed" "$dir/amd64.log" | sed 's/^/   amd64 package build with -flto=auto -ffat-lto-objects: /'
  lintian --fail-on error,warning --display-info "$dir"/*.deb >"$dir/lintian.log" 2>&1 || { cat "$dir/lintian.log"; return 1; }
  echo "   lintian: no error, no warning on the $(cd "$dir" && ls ./*.deb | wc -l) packages built with LTO"
  run_autopkgtest "$dir" "$source" "$version" "autopkgtest (LTO build)"
}

# The host's Debian archive, as apt is configured to reach it, for the chroots.
host_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && grep -q "^[^#]*debian" "$file" && echo "$file"
  done
  return 0
}

# clean_chroot_build DIR VERSION ARCH: the packages built as Debian's buildds build them, in a
# fresh bookworm chroot of ARCH holding build-essential and debian/control's build dependencies
# alone: first with DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=nocheck and only the
# dependencies that profile keeps, then, the test dependencies added, with the suites.
clean_chroot_build() {
  local dir=$1/chroot-$3 version=$2 arch=$3
  rm -rf "$dir" && mkdir -p "$dir/source/ldexpl-$version"
  copy_source "$dir/source/ldexpl-$version"
  local build="cd /build/ldexpl-$version && apt-get build-dep -y -qq"
  local sources
  mapfile -t sources < <(host_sources)
  # A snapshot of the archive, as some machines are given, has Release files past their date.
  as_root mmdebstrap --variant=buildd --architectures="$arch" --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook='mkdir "$1/build"' --customize-hook="copy-in $dir/source/ldexpl-$version /build" \
    --customize-hook="chroot \"\$1\" sh -c '$build -P nocheck . && DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=\"nocheck parallel=$JOBS\" dpkg-buildpackage -us -uc -b'" \
    --customize-hook="chroot \"\$1\" sh -c 'rm -f /build/*.deb /build/*.changes /build/*.buildinfo && $build . && DEB_BUILD_OPTIONS=parallel=$JOBS dpkg-buildpackage -us -uc -b'" \
    bookworm /dev/null "${sources[@]}" >"$dir.log" 2>&1 || { tail -n 60 "$dir.log"; return 1; }
  grep -q "tests passed" "$dir.log" || { echo "   $arch chroot: no test ran"; return 1; }
  grep -E "tests passed" "$dir.log" | sed "s/^/   $arch, clean bookworm chroot (nocheck build, then with the suites): /"
}

# package: the Debian packages for amd64 (with the test suites, also unoptimised) and i386
# (cross-built, no tests), lintian-clean; both built again in clean amd64 and i386 chroots, without
# and with the tests; both architectures installed together with apt-get, a consumer of each built
# and run, the tool used, and everything removed again.
package() {
  local dir="$BUILD_ROOT/deb" started=$SECONDS
  local version
  version=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
  local source="$dir/ldexpl-$version"
  echo "== package: dpkg-buildpackage for amd64 and i386 $version; lintian; install both; use; remove"
  rm -rf "$dir" && mkdir -p "$source"
  copy_source "$source"
  (cd "$source" && DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -us -uc -b) >"$dir/amd64.log" 2>&1 ||
    { tail -n 60 "$dir/amd64.log"; return 1; }
  grep -E "tests passed" "$dir/amd64.log" | sed 's/^/   amd64 package build: /'
  (cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$JOBS" dpkg-buildpackage -us -uc -b -ai386 -Pnocheck) \
    >"$dir/i386.log" 2>&1 || { tail -n 60 "$dir/i386.log"; return 1; }
  (cd "$dir" && ls -s --block-size=K ./*.deb | sed 's/^/   /')
  reproducible_amd64_build "$dir" "$version"
  noopt_amd64_build "$dir" "$version"
  clean_chroot_build "$dir" "$version" amd64
  clean_chroot_build "$dir" "$version" i386
  lintian --fail-on error,warning --display-info "$dir"/*.deb >"$dir/lintian.log" 2>&1 ||
    { cat "$dir/lintian.log"; return 1; }
  echo "   lintian: no error, no warning on $(cd "$dir" && ls ./*.deb | wc -l) packages"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$dir/libldexpl1_${version}_amd64.deb" \
    "$dir/libldexpl1_${version}_i386.deb" "$dir/libldexpl-dev_${version}_amd64.deb" \
    "$dir/libldexpl-dev_${version}_i386.deb" "$dir/ldexpl_${version}_amd64.deb" >"$dir/install.log" 2>&1 ||
    { cat "$dir/install.log"; return 1; }
  /usr/bin/ldexpl --mode to-nearest 1 16384 | grep -q "errno=ERANGE"
  # shellcheck disable=SC2046 # pkg-config output is a list of flags
  gcc -o "$dir/consumer-amd64" "$ROOT/tests/consumers/consumer.c" $(pkg-config --cflags --libs ldexpl) -lm
  # shellcheck disable=SC2046
  i686-linux-gnu-gcc -o "$dir/consumer-i386" "$ROOT/tests/consumers/consumer.c" \
    $(PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --cflags --libs ldexpl) -lm
  "$dir/consumer-amd64" && "$dir/consumer-i386"
  ldd "$dir/consumer-amd64" | grep -q "lib/x86_64-linux-gnu/libldexpl.so.1"
  ldd "$dir/consumer-i386" | grep -q "lib/i386-linux-gnu/libldexpl.so.1"
  echo "   installed together: $(dpkg-query -W -f='${Package}:${Architecture} ' libldexpl1:amd64 libldexpl1:i386 \
    libldexpl-dev:amd64 libldexpl-dev:i386 ldexpl)"
  echo "   consumers: amd64 and i386 programs built from pkg-config and run, each with its own libldexpl.so.1"
  test -f /usr/share/man/man3/ldexpl.3ldexpl.gz && test -f /usr/share/man/man1/ldexpl.1.gz
  as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ldexpl libldexpl-dev:amd64 libldexpl-dev:i386 \
    libldexpl1:amd64 libldexpl1:i386 >/dev/null
  # debian/tests against the installed amd64 packages, as Debian's CI runs them.
  run_autopkgtest "$dir" "$source" "$version" "autopkgtest"
  lto_package "$dir" "$version"
  echo "== package: passed in $((SECONDS - started)) s"
}

SUITES="format layer, integer scaling, behaviour tables, MPFR differential (2^20 inputs x 4 modes), flags and traps, caller states (MXCSR masks, sticky flags, the FSCALE path), stack alignment, threads, stress, full-range sweep, emulated CPUs and their choice of how flags are raised, unwinding, link and version node, symbols, headers over standards and ABI flags, tool, man pages, build options, consumers, embedding, musl"
suite_gcc_x86_64() { suite gcc-x86_64 "g++, x86_64: $SUITES"; }
suite_gcc_i386() { suite gcc-i386 "g++ -m32, i386 (the target ABI): $SUITES" --toolchain "$I386_TOOLCHAIN"; }
suite_clang_x86_64() { suite clang-x86_64 "clang++, x86_64: $SUITES" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; }
suite_clang_i386() {
  suite clang-i386 "clang++ -m32, i386: $SUITES" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    --toolchain "$I386_TOOLCHAIN"
}
# i386 has no IFUNC in either build: LDEXPL_IFUNC=OFF changes x86_64 alone.
suite_gcc_x86_64_no_ifunc() {
  suite gcc-x86_64-no-ifunc "g++, x86_64, LDEXPL_IFUNC=OFF (the way chosen by the first call): $SUITES" -DLDEXPL_IFUNC=OFF
}
sweeps() { compare_sweeps gcc-x86_64 gcc-i386 clang-x86_64 clang-i386 gcc-x86_64-no-ifunc; }

# The stages, in the order of a whole run: name|function|the stages whose trees it reads|what it
# checks. doc/testing.md says more of each.
STAGES=(
  "gcc-x86_64|suite_gcc_x86_64||every suite, the sweep included, g++, x86_64"
  "gcc-i386|suite_gcc_i386||every suite, g++ -m32, i386"
  "clang-x86_64|suite_clang_x86_64||every suite, clang++, x86_64"
  "clang-i386|suite_clang_i386||every suite, clang++ -m32, i386"
  "gcc-x86_64-no-ifunc|suite_gcc_x86_64_no_ifunc||every suite, g++, x86_64, LDEXPL_IFUNC=OFF"
  "sweep|sweeps|gcc-x86_64 gcc-i386 clang-x86_64 clang-i386 gcc-x86_64-no-ifunc|the five sweeps' digests are identical"
  "configurations|configurations||the fast suites in the builds users make (LDEXPL_CONFIGURATIONS=REGEX picks some)"
  "lto|lto|gcc-x86_64|every suite but the emulated CPUs with link-time optimisation and CET, both compilers and targets"
  "sanitize|sanitizers||the suites under AddressSanitizer and UndefinedBehaviorSanitizer"
  "fuzz|fuzz||libFuzzer against the MPFR model for LDEXPL_FUZZ_SECONDS"
  "analyse|analysers|gcc-x86_64 fuzz|clang-tidy and cppcheck, clean"
  "perf-report|perf_report_quick||scripts/perf-report.sh --quick, end to end"
  "abi|abi||the shared library against its ABI baselines"
  "package|package||the Debian packages built, checked, installed, used and tested"
)

stage_field() {  # stage_field NAME FIELD: 2 the function, 3 the prerequisites, 4 the description
  local entry
  for entry in "${STAGES[@]}"; do
    [ "${entry%%|*}" = "$1" ] && { echo "$entry" | cut -d'|' -f"$2"; return 0; }
  done
  return 1
}

if [ "${1:-}" = "--list" ]; then
  for entry in "${STAGES[@]}"; do
    IFS='|' read -r name _ needs description <<<"$entry"
    printf '%-20s %s%s\n' "$name" "$description" "${needs:+ (after: $needs)}"
  done
  exit 0
fi

CHOSEN=()
if [ $# -eq 0 ]; then
  for entry in "${STAGES[@]}"; do CHOSEN+=("${entry%%|*}"); done
else
  # Each named stage after the stages whose trees it reads, each stage once.
  add_stage() {
    local needed
    stage_field "$1" 2 >/dev/null || { echo "no stage $1 (scripts/test.sh --list)" >&2; exit 2; }
    [[ " ${CHOSEN[*]} " == *" $1 "* ]] && return 0
    for needed in $(stage_field "$1" 3); do add_stage "$needed"; done
    CHOSEN+=("$1")
  }
  for stage in "$@"; do add_stage "$stage"; done
fi

mkdir -p "$BUILD_ROOT"
STARTED=$SECONDS
install_missing_packages "${CHOSEN[@]}"
for stage in "${CHOSEN[@]}"; do
  "$(stage_field "$stage" 2)"
done
if [ $# -eq 0 ]; then
  echo "== all stages passed in $((SECONDS - STARTED)) s"
else
  echo "== stages ${CHOSEN[*]} passed in $((SECONDS - STARTED)) s"
fi
