#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test suite of ldexpl, after installing with apt-get what a fresh Debian 12 machine
# lacks for the stages chosen. The stages are in the table at the end (`--list` prints it;
# doc/testing.md says what each checks). Warnings are errors.
# Usage: scripts/test.sh [--list] [STAGE...]   (from anywhere; as root or with sudo)
#   no stage: every stage, in the order of the table at the end; STAGE...: those, each after the
#   stages whose trees it reads; --list: the stages, what each needs first and what it checks
#   LDEXPL_FUZZ_SECONDS=N  fuzzing time (default 60)
#   LDEXPL_PACKAGES_GIVEN=1  install nothing: the machine has what the stages need (a chroot of
#                            another distribution, made with its own packages)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
CORES=$(nproc)
BUILD_ROOT=${LDEXPL_BUILD_ROOT:-$ROOT/build/ci}
FUZZ_SECONDS=${LDEXPL_FUZZ_SECONDS:-60}
I386_TOOLCHAIN="$ROOT/cmake/i386-linux-gnu.cmake"
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# What every stage builds with. g++-12-multilib and linux-libc-dev:i386 give g++ -m32 what the
# g++-multilib metapackage would, without its conflict with the i386 cross toolchain that the
# i386 Debian packages are built with (gfortran-12-multilib does the same for gfortran -m32, which
# the link test's Fortran caller uses; autoconf and automake serve its Autoconf project).
PACKAGES=(
  cmake make g++ g++-12-multilib linux-libc-dev:i386 clang libclang-rt-14-dev pkg-config groff-base
  libgtest-dev libgtest-dev:i386
  libbenchmark-dev libbenchmark-dev:i386
  libmpfr-dev libmpfr-dev:i386 libgmp-dev libgmp-dev:i386
  qemu-user musl-tools binutils lld python3 autoconf automake gfortran gfortran-12-multilib
)
# What some stages need besides.
declare -A STAGE_PACKAGES=(
  [analyse]="clang-tidy cppcheck"
  [abi]="abigail-tools"
  [perf-report]="python3-matplotlib mmdebstrap arch-test"
  [clang16-x86_64]="clang-16 libclang-rt-16-dev"
  [clang16-i386]="clang-16 libclang-rt-16-dev"
  [trixie]="mmdebstrap arch-test"
  [package]="build-essential dpkg-dev debhelper lintian crossbuild-essential-i386 autopkgtest diffoscope-minimal mmdebstrap arch-test"
)

# install_missing_packages STAGE...: what those stages need.
install_missing_packages() {
  local missing=() wanted=("${PACKAGES[@]}") stage
  for stage in "$@"; do
    # shellcheck disable=SC2206 # a list of names
    wanted+=(${STAGE_PACKAGES[$stage]:-})
  done
  for package in "${wanted[@]}"; do
    [[ " ${missing[*]} " == *" $package "* ]] && continue  # named by two stages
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

# warning_free_build NAME JOBS BUILD_TYPE TARGETS [cmake arguments...]: configure_and_build in
# $BUILD_ROOT/NAME, warnings made errors, with the compile commands the analysers read.
warning_free_build() {
  configure_and_build "$BUILD_ROOT/$1" "$2" "$3" "$4" -DLDEXPL_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${@:5}"
}

# run_tests NAME JOBS [ctest arguments...]: prints the summary and the sweep digests, if any.
run_tests() {
  local dir="$BUILD_ROOT/$1" jobs=$2
  shift 2
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 1200 "$@" >"$dir.test.log" 2>&1 ||
    { cat "$dir.test.log"; return 1; }
  grep -E "tests passed|^(unit|fast|sweep) +=" "$dir.test.log" | sed 's/^/   /'
  if ls "$dir"/tests/sweep-digest-*.txt >/dev/null 2>&1; then
    sed 's/^/   sweep digest /' "$dir"/tests/sweep-digest-*.txt
  fi
}

# source_state: the commit checked out and a digest of the changes over it (tracked files' diff,
# untracked files' contents), which a stage that reads another's tree compares with the state
# that tree passed at.
source_state() {
  local changes
  # A tree without git (a copy of the source) has the state "none" and the digest of nothing.
  changes=$(cd "$ROOT" && { { git diff HEAD && git ls-files -o --exclude-standard -z |
    xargs -0 -r sha256sum; } 2>/dev/null || true; } | sha256sum | cut -c1-16)
  echo "$(git -C "$ROOT" rev-parse HEAD 2>/dev/null || echo none) $changes"
}

# passed_here NAME: whether the tree NAME passed its stage at the source state of this run.
passed_here() {
  [ -f "$BUILD_ROOT/$1.passed" ] && [ "$(cat "$BUILD_ROOT/$1.passed")" = "$(source_state)" ]
}

# suite NAME DESCRIPTION [cmake arguments...]: every suite, the sweep included; the tree is marked
# as passed at this source state.
suite() {
  local name=$1 description=$2
  shift 2
  local started=$SECONDS
  echo "== $name: $description"
  rm -f "$BUILD_ROOT/$name.passed"
  warning_free_build "$name" "$CORES" Release "" "$@"
  run_tests "$name" "$CORES"
  source_state >"$BUILD_ROOT/$name.passed"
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
# here as in the other builds, and musl, which tests/CMakeLists.txt registers only without -flto.
# Everything is linked by GNU ld, as the flags say. A consumer optimised at link time then links
# the LTO-built static archive, and gets this library's ldexpl.
lto_build() {  # lto_build COMPILER TARGET JOBS: one of the four trees, checked and tested
  local compiler=$1 target=$2 jobs=$3 CET=-fcf-protection=full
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
  CFLAGS="-g $flags $CET" CXXFLAGS="-g $flags $CET" LDFLAGS="$flags" \
    warning_free_build "$name" "$jobs" Release "" "${arguments[@]}"
  check_cet "$name" "$target"
  run_tests "$name" "$jobs" -LE emulated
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
  local jobs=$(((CORES + 3) / 4))
  [ "$jobs" -ge 2 ] || jobs=2
  for compiler in gcc clang; do
    for target in x86_64 i386; do
      in_background "lto-$compiler-$target" 4 "$BUILD_ROOT/lto-$compiler-$target.out" \
        lto_build "$compiler" "$target" "$jobs"
      labels+=("lto-$compiler-$target")
    done
  done
  awaited "${labels[@]}"
  compare_sweeps gcc-x86_64 lto-gcc-x86_64 lto-gcc-i386 lto-clang-x86_64 lto-clang-i386
  echo "== lto: passed in $((SECONDS - started)) s (four trees at a time)"
}

# Each configuration builds the suites labelled fast (every path of the library), all built by the
# one target their declarations add them to, and runs every test of that label. A fast suite that
# was not built would leave only a test without the label behind (GoogleTest's <suite>_NOT_BUILT),
# so one of those for a suite the tree lists as fast (tests/fast_suites.txt) fails the stage.
FAST_TARGET=ldexpl_fast_suites
CONFIGURATION_JOBS=2

# build_and_test_configuration NAME COMPILER TARGET BUILD_TYPE FLAGS [cmake arguments...]: the
# library built as a user's build makes it, the fast suites run against it. The flags come from the
# environment, so that the i386 toolchain file's -m32 is kept beside them.
build_and_test_configuration() {
  local name=$1 compiler=$2 target=$3 build_type=$4 flags=$5
  shift 5
  local arguments=(-DLDEXPL_BENCHMARK=OFF "$@")
  [ "$compiler" = clang ] && arguments+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  [ "$target" = i386 ] && arguments+=(--toolchain "$I386_TOOLCHAIN")
  CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags" \
    warning_free_build "config-$name" "$CONFIGURATION_JOBS" "$build_type" "$FAST_TARGET" "${arguments[@]}"
  local tree="$BUILD_ROOT/config-$name" unbuilt
  unbuilt=$(ctest --test-dir "$tree" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\)_NOT_BUILT$/\1/p' |
    grep -Fxf "$tree/tests/fast_suites.txt" || true)
  [ -z "$unbuilt" ] || { echo "   $name: fast suites not built: $unbuilt"; return 1; }
  run_tests "config-$name" "$CONFIGURATION_JOBS" -L fast |
    sed "s/^   /   $name ($compiler, $target, $build_type${flags:+, $flags}): /"
}

# configuration NAME COMPILER TARGET BUILD_TYPE FLAGS [cmake arguments...]: the configuration
# started in the background, as many at a time as there are cores, if LDEXPL_CONFIGURATIONS picks
# it.
configuration() {
  [[ "$1" =~ ${LDEXPL_CONFIGURATIONS:-.} ]] || return 0
  CONFIGURATIONS_STARTED+=("config-$1")
  in_background "config-$1" "$CORES" "$BUILD_ROOT/config-$1.out" build_and_test_configuration "$@"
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
  # GCC's sanitizers alone, optimised: the ABI caller test and the aligned-access check there.
  configuration undefined-release-gcc-x86_64 gcc x86_64 Release "-fsanitize=undefined -fno-sanitize-recover=all"
  configuration address-release-gcc-x86_64 gcc x86_64 Release "-fsanitize=address -fno-omit-frame-pointer"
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
  echo "== configurations: passed in $((SECONDS - started)) s ($CORES at a time, $CONFIGURATION_JOBS jobs each)"
}

sanitizers() {
  local started=$SECONDS
  echo "== sanitize-x86_64: g++ with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails"
  echo "   (every suite but those a sanitized build cannot run: the sweep, the consumers, the"
  echo "   version-node and symbols tests, unwinding, the emulated CPUs and musl)"
  warning_free_build sanitize-x86_64 "$CORES" Release "" -DLDEXPL_BENCHMARK=OFF "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=$SANITIZE" \
    "-DCMAKE_EXE_LINKER_FLAGS=$SANITIZE" "-DCMAKE_SHARED_LINKER_FLAGS=$SANITIZE"
  run_tests sanitize-x86_64 "$CORES" -LE sweep -E '^consumers\.'
  echo "== sanitize-x86_64: passed in $((SECONDS - started)) s"
}

fuzz() {
  local started=$SECONDS dir="$BUILD_ROOT/fuzz"
  echo "== fuzz: libFuzzer target ldexpl_fuzz with ASan and UBSan against the MPFR model, $FUZZ_SECONDS s"
  rm -f "$BUILD_ROOT/fuzz.passed"
  warning_free_build fuzz "$CORES" Release "" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLDEXPL_FUZZ=ON -DBUILD_TESTING=OFF \
    -DLDEXPL_BENCHMARK=OFF "-DCMAKE_C_FLAGS=$SANITIZE" "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $SANITIZE"
  rm -rf "$dir/corpus" && cp -r "$ROOT/fuzz/corpus" "$dir/corpus"
  "$dir/fuzz/ldexpl_fuzz" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "$dir/corpus" >"$dir.run.log" 2>&1 ||
    { tail -n 40 "$dir.run.log"; return 1; }
  grep -E "^Done|number_of_executed_units|new_units_added" "$dir.run.log" | sed 's/^/   /'
  source_state >"$BUILD_ROOT/fuzz.passed"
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
  LDEXPL_BUILD_ROOT="$BUILD_ROOT" "$ROOT/scripts/perf-report.sh" --quick >"$BUILD_ROOT/perf-report.log" 2>&1 ||
    { cat "$BUILD_ROOT/perf-report.log"; return 1; }
  grep -E "^wrote" "$BUILD_ROOT/perf-report.log" | sed 's/^/   /'
  local report
  report=$(ls "$BUILD_ROOT"/perf/quick/*.md)
  if ! grep -q "^## i386, x computed" "$report" || ! grep -q "<text" "$BUILD_ROOT"/perf/quick/*.svg; then
    echo "   the quick report lacks a table or its chart its text"
    return 1
  fi
  echo "== perf-report: passed in $((SECONDS - started)) s"
}

abi() {
  echo "== abi: libldexpl.so.1 for x86_64 and i386 against abi/libldexpl-<target>.abi (abidiff)"
  LDEXPL_BUILD_ROOT="$BUILD_ROOT" "$ROOT/scripts/abi.sh" | sed 's/^/   /'
  echo "== abi: unchanged"
}

package() { LDEXPL_BUILD_ROOT="$BUILD_ROOT" "$ROOT/scripts/package.sh"; }

# The helpers the stages run jobs side by side with, before any stage relies on them.
script_helpers() {
  echo "== scripts: in_background and awaited report every job as it ended (tests/scripts)"
  "$ROOT/tests/scripts/background_jobs_test.sh" >"$BUILD_ROOT/scripts.log" 2>&1 ||
    { cat "$BUILD_ROOT/scripts.log"; return 1; }
  grep -E "^(not run|every)" "$BUILD_ROOT/scripts.log" | sed 's/^/   /'
  echo "== scripts: passed"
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
# clang 16, packaged in Debian 12 beside its clang 14: every suite, its sweeps compared.
CLANG16=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
suite_clang16_x86_64() {
  suite clang16-x86_64 "clang++-16, x86_64: $SUITES" "${CLANG16[@]}"
  compare_sweeps gcc-x86_64 clang16-x86_64
}
suite_clang16_i386() {
  suite clang16-i386 "clang++-16 -m32, i386: $SUITES" "${CLANG16[@]}" --toolchain "$I386_TOOLCHAIN"
  compare_sweeps gcc-x86_64 clang16-i386
}
# Debian 13's GCC 14 and clang 19: every suite on both targets in a fresh trixie chroot
# (scripts/trixie.sh), their sweeps compared with the host's.
trixie() {
  LDEXPL_BUILD_ROOT="$BUILD_ROOT" "$ROOT/scripts/trixie.sh"
  compare_sweeps gcc-x86_64 trixie-gcc-x86_64 trixie-gcc-i386 trixie-clang-x86_64 trixie-clang-i386
}

# The stages, in the order of a whole run: name|function|the stages whose trees it reads|what it
# checks. doc/testing.md says more of each.
STAGES=(
  "scripts|script_helpers||the test command's helpers that run jobs side by side keep every job's outcome"
  "gcc-x86_64|suite_gcc_x86_64||every suite, the sweep included, g++, x86_64"
  "gcc-i386|suite_gcc_i386||every suite, g++ -m32, i386"
  "clang-x86_64|suite_clang_x86_64||every suite, clang++, x86_64"
  "clang-i386|suite_clang_i386||every suite, clang++ -m32, i386"
  "gcc-x86_64-no-ifunc|suite_gcc_x86_64_no_ifunc||every suite, g++, x86_64, LDEXPL_IFUNC=OFF"
  "sweep|sweeps|gcc-x86_64 gcc-i386 clang-x86_64 clang-i386 gcc-x86_64-no-ifunc|the five sweeps' digests are identical"
  "clang16-x86_64|suite_clang16_x86_64|gcc-x86_64|every suite, clang++-16 (Debian 12's newer clang), x86_64, its sweep's digests those of gcc-x86_64"
  "clang16-i386|suite_clang16_i386|gcc-x86_64|every suite, clang++-16 -m32, i386, its sweep's digests those of gcc-x86_64"
  "configurations|configurations||the fast suites in the builds users make (LDEXPL_CONFIGURATIONS=REGEX picks some)"
  "lto|lto|gcc-x86_64|every suite but the emulated CPUs and musl with link-time optimisation and CET, both compilers and targets"
  "sanitize|sanitizers||the suites under AddressSanitizer and UndefinedBehaviorSanitizer, but those a sanitized build cannot run"
  "fuzz|fuzz||libFuzzer against the MPFR model for LDEXPL_FUZZ_SECONDS"
  "analyse|analysers|gcc-x86_64 fuzz|clang-tidy and cppcheck, clean"
  "perf-report|perf_report_quick||scripts/perf-report.sh --quick, end to end"
  "abi|abi||the shared library against its ABI baselines"
  "trixie|trixie|gcc-x86_64|every suite on both targets with Debian 13's g++ 14 and clang++ 19 in a fresh trixie chroot, the sweeps' digests those of gcc-x86_64"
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
  # Each named stage after the stages whose trees it reads, each stage once; a stage that is only
  # read, and whose tree passed at this source state, is not run again.
  add_stage() {
    local needed
    stage_field "$1" 2 >/dev/null || { echo "no stage $1 (scripts/test.sh --list)" >&2; exit 2; }
    [[ " ${CHOSEN[*]} " == *" $1 "* ]] && return 0
    for needed in $(stage_field "$1" 3); do
      if [[ " $* " != *" $needed "* ]] && passed_here "$needed"; then
        echo "== $needed: its tree passed at this source state; reused"
        continue
      fi
      add_stage "$needed"
    done
    CHOSEN+=("$1")
  }
  for stage in "$@"; do add_stage "$stage"; done
fi

mkdir -p "$BUILD_ROOT"
STARTED=$SECONDS
if [ -n "${LDEXPL_PACKAGES_GIVEN:-}" ]; then
  echo "== packages: given (LDEXPL_PACKAGES_GIVEN)"
else
  install_missing_packages "${CHOSEN[@]}"
fi
for stage in "${CHOSEN[@]}"; do
  "$(stage_field "$stage" 2)"
done
if [ $# -eq 0 ]; then
  echo "== all stages passed in $((SECONDS - STARTED)) s"
else
  echo "== stages ${CHOSEN[*]} passed in $((SECONDS - STARTED)) s"
fi
