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
  qemu-user musl-tools binutils lld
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

# shellcheck source=scripts/build_tree.sh
. "$ROOT/scripts/build_tree.sh"

# warning_free_build NAME [cmake arguments...]: configure_and_build in $BUILD_ROOT/NAME, warnings
# made errors, with the compile commands the analysers read.
warning_free_build() {
  configure_and_build "$BUILD_ROOT/$1" -DLDEXPL_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${@:2}"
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
  warning_free_build "$name" "$@"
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

# in_background LABEL COMMAND...: COMMAND started in the background once fewer than
# $BACKGROUND_SLOTS (unset: no limit) are running, errexit holding in it, its output kept in
# $BUILD_ROOT/LABEL.out for awaited.
declare -A BACKGROUND_PIDS=()
in_background() {
  local label=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "${BACKGROUND_SLOTS:-$((1 << 30))}" ]; do wait -n || true; done
  ("$@") >"$BUILD_ROOT/$label.out" 2>&1 &
  BACKGROUND_PIDS[$label]=$!
}

# awaited LABEL...: waits for each, prints its output, and fails after the last if any failed.
awaited() {
  local label failed=()
  for label in "$@"; do
    wait "${BACKGROUND_PIDS[$label]}" || failed+=("$label")
    cat "$BUILD_ROOT/$label.out"
  done
  [ ${#failed[@]} -eq 0 ] || { echo "   failed: ${failed[*]}"; return 1; }
}

# lto: the library and the suites built as Ubuntu and Fedora build every package, with link-time
# optimisation (GCC: -flto=auto -ffat-lto-objects; clang: -flto), for CET (-fcf-protection=full,
# whose ENDBR and properties check_cet checks) and with debug information (-g, which gives GCC's
# LTO objects a symbol of their own), by g++ and clang++ for both targets. Every suite runs but the
# emulated CPUs, whose choice of a way is made by the library's own object, compiled without LTO
# here as in the other builds, and musl, which tests/CMakeLists.txt registers only without -flto.
# Everything is linked by GNU ld, as the flags say. A consumer optimised at link time then links
# the LTO-built static archive, and gets this library's ldexpl.
lto_build() {  # lto_build COMPILER TARGET: one of the four trees, checked and tested
  local compiler=$1 target=$2 CET=-fcf-protection=full
  local name="lto-$compiler-$target" flags="-flto=auto -ffat-lto-objects" arguments=(-DLDEXPL_BENCHMARK=OFF) m32=""
  if [ "$compiler" = clang ]; then
    flags="-flto"
    arguments+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  if [ "$target" = i386 ]; then
    arguments+=(--toolchain "$I386_TOOLCHAIN")
    m32="-m32"
  fi
  # From the environment, so that the i386 toolchain file's -m32 is kept beside it.
  CFLAGS="-g $flags $CET" CXXFLAGS="-g $flags $CET" LDFLAGS="$flags" warning_free_build "$name" "${arguments[@]}"
  check_cet "$name" "$target"
  run_tests "$name" -LE emulated
  local cc=gcc
  [ "$compiler" = clang ] && cc=clang
  local consumer="$BUILD_ROOT/$name/lto-consumer"
  # shellcheck disable=SC2086 # flags are a list
  $cc $m32 $flags -O2 -I"$BUILD_ROOT/$name/include" "$ROOT/tests/consumers/consumer.c" \
    "$BUILD_ROOT/$name/math/libldexpl.a" -lm -o "$consumer"
  "$consumer"
  echo "   $name: a consumer built with $flags and GNU ld links libldexpl.a and runs right"
}

lto() {
  local started=$SECONDS compiler target labels=()
  echo "== lto: g++ -flto=auto -ffat-lto-objects and clang++ -flto, with -fcf-protection=full, x86_64 and i386:"
  echo "   ENDBR at both names, IBT and SHSTK on every object of libldexpl.a, every suite but the emulated CPUs and musl"
  # The four trees side by side, the cores shared between them.
  local jobs=$(((JOBS + 3) / 4))
  [ "$jobs" -ge 2 ] || jobs=2
  for compiler in gcc clang; do
    for target in x86_64 i386; do
      JOBS=$jobs in_background "lto-$compiler-$target" lto_build "$compiler" "$target"
      labels+=("lto-$compiler-$target")
    done
  done
  awaited "${labels[@]}"
  compare_sweeps gcc-x86_64 lto-gcc-x86_64 lto-gcc-i386 lto-clang-x86_64 lto-clang-i386
  echo "== lto: passed in $((SECONDS - started)) s (four trees at a time)"
}

# The suites labelled fast (every path of the library: behaviour, the MPFR differential, traps,
# caller states, stack alignment, callee-saved registers, the instructions executed, threads,
# symbols, the tool), all built by the one target their declarations add them to.
FAST_TARGETS="ldexpl_fast_suites"

# build_and_test_configuration NAME COMPILER TARGET BUILD_TYPE FLAGS [cmake arguments...]: the
# library built as a user's build makes it, the fast suites run against it. The flags come from the
# environment, so that the i386 toolchain file's -m32 is kept beside them.
build_and_test_configuration() {
  local name=$1 compiler=$2 target=$3 build_type=$4 flags=$5
  shift 5
  local arguments=(-DLDEXPL_BENCHMARK=OFF "$@")
  [ "$compiler" = clang ] && arguments+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  [ "$target" = i386 ] && arguments+=(--toolchain "$I386_TOOLCHAIN")
  CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags" BUILD_TYPE=$build_type TARGETS=$FAST_TARGETS \
    warning_free_build "config-$name" "${arguments[@]}"
  run_tests "config-$name" -L fast | sed "s/^   /   $name ($compiler, $target, $build_type${flags:+, $flags}): /"
}

# configuration NAME COMPILER TARGET BUILD_TYPE FLAGS [cmake arguments...]: the configuration
# started in the background with $CONFIGURATION_JOBS jobs of its own, if LDEXPL_CONFIGURATIONS
# picks it.
configuration() {
  [[ "$1" =~ ${LDEXPL_CONFIGURATIONS:-.} ]] || return 0
  CONFIGURATIONS_STARTED+=("config-$1")
  JOBS=$CONFIGURATION_JOBS in_background "config-$1" build_and_test_configuration "$@"
}

# configurations: the builds users make beside the distributions' (unoptimised and at every
# level, profiled, instrumented, i386 with SSE2, ThreadSanitizer, coverage, clang's sanitizers), each with the fast
# suites, as many at a time as there are cores. CMake's Debug flags are -g alone, so the Debug
# builds are the -O0 ones; a build type of None takes the flags alone.
configurations() {
  local started=$SECONDS
  echo "== configurations: Debug (-O0), -O1, -Og, -Os, -O3, i386 with SSE2, profiling, instrumentation, automatic"
  echo "   variable initialisation, ThreadSanitizer with IFUNCs and without, coverage, clang's sanitizers and"
  echo "   instrumentation unoptimised: the fast suites in each"
  # As many at a time as there are cores, each with two jobs: one configuration's configure step,
  # last links and test discovery run one process at a time, and the others fill the cores.
  local BACKGROUND_SLOTS=$JOBS CONFIGURATION_JOBS=2
  CONFIGURATIONS_STARTED=()
  configuration debug-gcc-x86_64 gcc x86_64 Debug ""
  configuration debug-gcc-i386-sse2 gcc i386 Debug "-msse2"
  configuration debug-clang-x86_64 clang x86_64 Debug ""
  configuration debug-clang-i386 clang i386 Debug ""
  configuration O1-clang-x86_64 clang x86_64 None "-O1"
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
  # clang's sanitizers and instrumentation, unoptimised: in Debug (one of them given by the
  # per-configuration flags, as a parent project's cache may give it) and at -O0.
  # SafeStack on x86_64 alone: clang 14's runtime cannot start an i386 program (its mmap fails).
  local target sanitizer
  for target in x86_64 i386; do
    for sanitizer in "address -fno-omit-frame-pointer" safe-stack "undefined -fno-sanitize-recover=all"; do
      [ "$target" = i386 ] && [ "$sanitizer" = safe-stack ] && continue
      local short=${sanitizer%% *}
      configuration "$short-debug-clang-$target" clang "$target" Debug "-fsanitize=$sanitizer"
      configuration "$short-O0-clang-$target" clang "$target" None "-O0 -fsanitize=$sanitizer"
    done
    configuration "coverage-clang-$target" clang "$target" Debug "--coverage"
    configuration "profile-clang-$target" clang "$target" Debug "-fprofile-instr-generate -fcoverage-mapping"
  done
  configuration address-debug-flags-clang-x86_64 clang x86_64 Debug "" "-DCMAKE_C_FLAGS_DEBUG=-g -fsanitize=address" \
    "-DCMAKE_CXX_FLAGS_DEBUG=-g -fsanitize=address" "-DCMAKE_EXE_LINKER_FLAGS_DEBUG=-fsanitize=address" \
    "-DCMAKE_SHARED_LINKER_FLAGS_DEBUG=-fsanitize=address"
  # clang's options that need link-time optimisation, which the library's object leaves out.
  configuration cfi-lto-clang-x86_64 clang x86_64 Release "-flto -fvisibility=hidden -fsanitize=cfi-icall"
  configuration vtables-thinlto-clang-x86_64 clang x86_64 Release "-flto=thin -fwhole-program-vtables"
  configuration memory-debug-clang-x86_64 clang x86_64 Debug "-fsanitize=memory"
  configuration memory-O0-clang-x86_64 clang x86_64 None "-O0 -fsanitize=memory"
  awaited "${CONFIGURATIONS_STARTED[@]}"
  echo "== configurations: passed in $((SECONDS - started)) s ($BACKGROUND_SLOTS at a time, $CONFIGURATION_JOBS jobs each)"
}

sanitizers() {
  local started=$SECONDS
  echo "== sanitize-x86_64: g++ with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails"
  echo "   (every suite but those a sanitized build cannot run: the sweep, the consumers, the"
  echo "   version-node and symbols tests, unwinding, the emulated CPUs and musl)"
  warning_free_build sanitize-x86_64 -DLDEXPL_BENCHMARK=OFF "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=$SANITIZE" \
    "-DCMAKE_EXE_LINKER_FLAGS=$SANITIZE" "-DCMAKE_SHARED_LINKER_FLAGS=$SANITIZE"
  run_tests sanitize-x86_64 -LE sweep -E '^consumers\.'
  echo "== sanitize-x86_64: passed in $((SECONDS - started)) s"
}

fuzz() {
  local started=$SECONDS dir="$BUILD_ROOT/fuzz"
  echo "== fuzz: libFuzzer target ldexpl_fuzz with ASan and UBSan against the MPFR model, $FUZZ_SECONDS s"
  warning_free_build fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLDEXPL_FUZZ=ON -DBUILD_TESTING=OFF \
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

# package_build DIR LOG [VARIABLE=VALUE...] [-- OPTION...]: dpkg-buildpackage -us -uc -b run with
# those variables and options in a copy of the source in DIR/ldexpl-$VERSION, so that the packages
# land in DIR; its output in DIR/LOG, whose end is shown on failure.
package_build() {
  local dir=$1 log=$2 variables=() options=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do variables+=("$1") && shift; done
  [ $# -eq 0 ] || { shift && options=("$@"); }
  mkdir -p "$dir/ldexpl-$VERSION"
  copy_source "$dir/ldexpl-$VERSION"
  (cd "$dir/ldexpl-$VERSION" && env "${variables[@]}" dpkg-buildpackage -us -uc -b "${options[@]}") >"$dir/$log" 2>&1 ||
    { tail -n 60 "$dir/$log"; return 1; }
}

# reproducible DIR AGAIN: the amd64 packages built in DIR and those built again in AGAIN from
# another source path, in another time zone (so another local time of day, and often another
# date), without the tests (DEB_BUILD_OPTIONS=nocheck, which must change no bit either) are
# identical; diffoscope shows a difference.
reproducible() {
  local dir=$1 again=$2 deb
  for deb in "$dir"/*_amd64.deb; do
    if ! cmp -s "$deb" "$again/$(basename "$deb")"; then
      echo "   not reproducible: $(basename "$deb") differs between the two builds"
      diffoscope "$deb" "$again/$(basename "$deb")" | head -n 80
      return 1
    fi
  done
  (cd "$dir" && sha256sum ./*_amd64.deb | sed 's/^/   reproducible: /')
  echo "   reproducible: the same sha256 from $dir and $again, built in UTC and in UTC+14, with the tests"
  echo "   and without"
}

# noopt_amd64_build DIR: the amd64 packages built and tested with DEB_BUILD_OPTIONS=noopt, which
# compiles everything at -O0.
noopt_amd64_build() {
  package_build "$1" amd64.log DEB_BUILD_OPTIONS="noopt parallel=$JOBS"
  grep -q -- "-O0" "$1/amd64.log" || { echo "   -O0 did not reach the build"; return 1; }
  grep -E "tests passed" "$1/amd64.log" | sed 's/^/   amd64 package build with DEB_BUILD_OPTIONS=noopt: /'
}

# lto_package_build DIR: the amd64 packages built with the flags Ubuntu's dpkg gives every
# package (-flto=auto -ffat-lto-objects), their tests run.
lto_package_build() {
  package_build "$1" amd64.log DEB_CFLAGS_APPEND="-flto=auto -ffat-lto-objects" \
    DEB_CXXFLAGS_APPEND="-flto=auto -ffat-lto-objects" DEB_LDFLAGS_APPEND=-flto=auto DEB_BUILD_OPTIONS="parallel=$JOBS"
  grep -q -- "-flto=auto -ffat-lto-objects" "$1/amd64.log" || { echo "   the LTO flags did not reach the build"; return 1; }
  grep -E "tests passed" "$1/amd64.log" | sed 's/^/   amd64 package build with -flto=auto -ffat-lto-objects: /'
}

# lintian_clean LABEL DEB...: no error and no warning from lintian on the packages.
lintian_clean() {
  local label=$1
  shift
  lintian --fail-on error,warning --display-info "$@" >"$BUILD_ROOT/deb/lintian.log" 2>&1 ||
    { cat "$BUILD_ROOT/deb/lintian.log"; return 1; }
  echo "   lintian: no error, no warning on the $# $label"
}

# run_autopkgtest DIR LABEL: debian/tests of the source in DIR against the amd64 packages in DIR,
# installed as Debian's CI installs them, and removed again.
run_autopkgtest() {
  local dir=$1 label=$2
  rm -rf "$dir/autopkgtest"
  as_root autopkgtest --output-dir "$dir/autopkgtest" "$dir/ldexpl-$VERSION" "$dir/libldexpl1_${VERSION}_amd64.deb" \
    "$dir/libldexpl-dev_${VERSION}_amd64.deb" "$dir/ldexpl_${VERSION}_amd64.deb" -- null >"$dir/autopkgtest.log" 2>&1 ||
    { cat "$dir/autopkgtest.log"; return 1; }
  sed "s/^/   $label: /" "$dir/autopkgtest/summary"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ldexpl libldexpl-dev libldexpl1 >/dev/null
}

# The host's Debian archive, as apt is configured to reach it, for the chroots.
host_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && grep -q "^[^#]*debian" "$file" && echo "$file"
  done
  return 0
}

# clean_chroot_build DIR ARCH: the packages built as Debian's buildds build them, in a fresh
# bookworm chroot of ARCH holding build-essential and debian/control's build dependencies alone:
# first with DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=nocheck and only the dependencies that
# profile keeps, then, the test dependencies added, with the suites.
clean_chroot_build() {
  local dir=$1 arch=$2
  rm -rf "$dir" && mkdir -p "$dir/source/ldexpl-$VERSION"
  copy_source "$dir/source/ldexpl-$VERSION"
  local build="cd /build/ldexpl-$VERSION && apt-get build-dep -y -qq"
  local sources
  mapfile -t sources < <(host_sources)
  # A snapshot of the archive, as some machines are given, has Release files past their date.
  as_root mmdebstrap --variant=buildd --architectures="$arch" --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook='mkdir "$1/build"' --customize-hook="copy-in $dir/source/ldexpl-$VERSION /build" \
    --customize-hook="chroot \"\$1\" sh -c '$build -P nocheck . && DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=\"nocheck parallel=$JOBS\" dpkg-buildpackage -us -uc -b'" \
    --customize-hook="chroot \"\$1\" sh -c 'rm -f /build/*.deb /build/*.changes /build/*.buildinfo && $build . && DEB_BUILD_OPTIONS=parallel=$JOBS dpkg-buildpackage -us -uc -b'" \
    bookworm /dev/null "${sources[@]}" >"$dir.log" 2>&1 || { tail -n 60 "$dir.log"; return 1; }
  grep -q "tests passed" "$dir.log" || { echo "   $arch chroot: no test ran"; return 1; }
  grep -E "tests passed" "$dir.log" | sed "s/^/   $arch, clean bookworm chroot (nocheck build, then with the suites): /"
}

# package: the Debian packages for amd64 (with the test suites, also unoptimised, also with LTO)
# and i386 (cross-built, no tests), lintian-clean, the amd64 ones reproducible; both built again
# in clean amd64 and i386 chroots, without and with the tests; both architectures installed
# together with apt-get, a consumer of each built and run, the tool used, debian/tests run, and
# everything removed again. The builds run side by side; what installs packages on this machine
# runs after those on it, so that none of them meets an installed libldexpl.
package() {
  local dir="$BUILD_ROOT/deb" started=$SECONDS VERSION
  VERSION=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
  echo "== package: dpkg-buildpackage for amd64 and i386 $VERSION; lintian; install both; use; remove"
  rm -rf "$dir" && mkdir -p "$dir"
  local BACKGROUND_SLOTS=$(((JOBS + 3) / 4)) jobs
  jobs=$(((JOBS + BACKGROUND_SLOTS - 1) / BACKGROUND_SLOTS))
  [ "$jobs" -ge 2 ] || jobs=2
  JOBS=$jobs in_background deb-chroot-amd64 clean_chroot_build "$dir/chroot-amd64" amd64
  JOBS=$jobs in_background deb-chroot-i386 clean_chroot_build "$dir/chroot-i386" i386
  JOBS=$jobs in_background deb-amd64 package_build "$dir" amd64.log DEB_BUILD_OPTIONS="parallel=$jobs"
  JOBS=$jobs in_background deb-i386 package_build "$dir/cross" i386.log DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
    -- -ai386 -Pnocheck
  JOBS=$jobs in_background deb-again package_build "$dir/again/elsewhere" amd64.log TZ=Pacific/Kiritimati \
    DEB_BUILD_OPTIONS="nocheck parallel=$jobs"
  JOBS=$jobs in_background deb-noopt noopt_amd64_build "$dir/noopt"
  JOBS=$jobs in_background deb-lto lto_package_build "$dir/lto"
  awaited deb-amd64 deb-i386 deb-again deb-noopt deb-lto
  grep -E "tests passed" "$dir/amd64.log" | sed 's/^/   amd64 package build: /'
  (cd "$dir" && ls -s --block-size=K ./*.deb cross/*.deb | sed 's/^/   /')
  reproducible "$dir" "$dir/again/elsewhere"
  lintian_clean packages "$dir"/*.deb "$dir"/cross/*.deb
  lintian_clean "packages built with LTO" "$dir"/lto/*.deb
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$dir/libldexpl1_${VERSION}_amd64.deb" \
    "$dir/cross/libldexpl1_${VERSION}_i386.deb" "$dir/libldexpl-dev_${VERSION}_amd64.deb" \
    "$dir/cross/libldexpl-dev_${VERSION}_i386.deb" "$dir/ldexpl_${VERSION}_amd64.deb" >"$dir/install.log" 2>&1 ||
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
  run_autopkgtest "$dir" autopkgtest
  run_autopkgtest "$dir/lto" "autopkgtest (LTO build)"
  awaited deb-chroot-amd64 deb-chroot-i386
  echo "== package: passed in $((SECONDS - started)) s (builds side by side: $BACKGROUND_SLOTS at a time)"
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
  suite gcc-x86_64-no-ifunc "g++, x86_64, LDEXPL_IFUNC=OFF (the scaling chosen by the first call that needs it): $SUITES" -DLDEXPL_IFUNC=OFF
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
  "lto|lto|gcc-x86_64|every suite but the emulated CPUs and musl with link-time optimisation and CET, both compilers and targets"
  "sanitize|sanitizers||the suites under AddressSanitizer and UndefinedBehaviorSanitizer, but those a sanitized build cannot run"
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
