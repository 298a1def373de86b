#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the performance report of this machine's CPU: builds the benchmark (Release, GCC, both
# targets), the library with clang too, for x86_64 (i386 has no IFUNC to leave out) the library
# with LDEXPL_IFUNC=OFF, and the library with Debian 13's GCC and clang in a trixie chroot; runs
# every class in both caller shapes, the libraries timed by the same GCC-built benchmark, with
# interleaved repetitions, and writes doc/perf/<cpu>.md and doc/perf/<cpu>.svg (see
# doc/performance.md). Needs root (or sudo) and mmdebstrap for the chroot.
# Usage: scripts/perf-report.sh [--quick] [--repetitions N]
#   --quick  one short repetition, written under build/perf/quick (LDEXPL_BUILD_ROOT/perf/quick):
#            checks that it works end to end
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
REPETITIONS=5
MIN_TIME=0.15
OUT_DIR="$ROOT/doc/perf"
# The trees and raw results go under LDEXPL_BUILD_ROOT/perf (default build/perf), as the test
# command's trees go under LDEXPL_BUILD_ROOT.
BUILD_ROOT="${LDEXPL_BUILD_ROOT:-$ROOT/build}/perf"
while [ $# -gt 0 ]; do
  case $1 in
    --quick) REPETITIONS=1 MIN_TIME=0.01 OUT_DIR="$BUILD_ROOT/quick" ;;
    --repetitions) REPETITIONS=$2; shift ;;
    *) echo "usage: scripts/perf-report.sh [--quick] [--repetitions N]" >&2; exit 2 ;;
  esac
  shift
done

# shellcheck source=scripts/build_tree.sh
. "$ROOT/scripts/build_tree.sh"

# The five trees build side by side, sharing the cores this script may use (taskset).
CORES=$(nproc)
BUILD_JOBS=$(((CORES + 4) / 5))

# build NAME TARGETS [cmake arguments...]: TARGETS of a Release tree without tests in $BUILD_ROOT/NAME,
# built in the background.
build() {
  in_background "$1" 5 "$BUILD_ROOT/$1.out" configure_and_build "$BUILD_ROOT/$1" "$BUILD_JOBS" Release "$2" \
    -DLDEXPL_TESTS=OFF -DLDEXPL_TOOLS=OFF -DLDEXPL_INSTALL=OFF "${@:3}"
}

mkdir -p "$BUILD_ROOT" "$OUT_DIR"
# The commit the libraries are built from, marked where the tree has changes of its own.
COMMIT=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
if ! git -C "$ROOT" diff --quiet HEAD -- 2>/dev/null; then
  COMMIT="$COMMIT with uncommitted changes"
fi
I386=(--toolchain "$ROOT/cmake/i386-linux-gnu.cmake")
CLANG=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
build gcc-x86_64 ldexpl_bench -DLDEXPL_BENCHMARK=ON
build gcc-i386 ldexpl_bench -DLDEXPL_BENCHMARK=ON "${I386[@]}"
build clang-x86_64 ldexpl -DLDEXPL_BENCHMARK=OFF "${CLANG[@]}"
build clang-i386 ldexpl -DLDEXPL_BENCHMARK=OFF "${CLANG[@]}" "${I386[@]}"
build noifunc-x86_64 ldexpl -DLDEXPL_BENCHMARK=OFF -DLDEXPL_IFUNC=OFF
# Debian 13's compilers: the library built by g++ 14 and clang++ 19 for both targets in a fresh
# trixie chroot (as the test command makes its chroots), and copied out to be timed here by the
# same benchmark as the others; the benchmark itself built by g++ 14 there too, and run once.
DEBIAN_13_LIBRARIES=(gcc14 clang19)
debian_13_trees() {
  local dir="$BUILD_ROOT/debian13"
  rm -rf "$dir" && mkdir -p "$dir/source/ldexpl"
  copy_source "$dir/source/ldexpl"
  local options="-DCMAKE_BUILD_TYPE=Release -DLDEXPL_TESTS=OFF -DLDEXPL_TOOLS=OFF -DLDEXPL_INSTALL=OFF"
  local gcc="-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++" clang="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
  local i386="--toolchain /build/ldexpl/cmake/i386-linux-gnu.cmake" build="" library target
  for library in gcc14 clang19; do
    for target in x86_64 i386; do
      local compiler=$gcc benchmark=OFF
      [ "$library" = clang19 ] && compiler=$clang
      [ "$library-$target" = gcc14-x86_64 ] && benchmark=ON
      build+="cmake -S /build/ldexpl -B /build/out/$library-$target $options $compiler -DLDEXPL_BENCHMARK=$benchmark"
      [ "$target" = i386 ] && build+=" $i386"
      build+=" >/dev/null && cmake --build /build/out/$library-$target -j$CORES >/dev/null && "
    done
  done
  build+="/build/out/gcc14-x86_64/bench/ldexpl_bench --benchmark_filter=^throughput/copied/normal/ >/dev/null"
  # shellcheck disable=SC2016 # $1 is the chroot, expanded by mmdebstrap's hook
  as_root mmdebstrap --variant=buildd --architectures=amd64,i386 \
    --include=cmake,make,g++,g++-multilib,clang,linux-libc-dev:i386,libbenchmark-dev \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook='mkdir "$1/build"' --customize-hook="copy-in $dir/source/ldexpl /build" \
    --customize-hook="chroot \"\$1\" sh -c 'g++ --version | head -n 1 && clang --version | head -n 1 && $build'" \
    --customize-hook="copy-out /build/out $dir" \
    trixie /dev/null "$(host_archive_uri)" >"$dir.log" 2>&1 || { tail -n 40 "$dir.log"; return 1; }
  for library in gcc14 clang19; do
    for target in x86_64 i386; do
      rm -rf "${BUILD_ROOT:?}/$library-$target" && mv "$dir/out/$library-$target" "$BUILD_ROOT/$library-$target"
    done
  done
}
in_background debian13 6 "$BUILD_ROOT/debian13.out" debian_13_trees
awaited gcc-x86_64 gcc-i386 clang-x86_64 clang-i386 noifunc-x86_64 debian13
DEBIAN_13_COMPILERS=$(grep -E "^(g\+\+|Debian clang)" "$BUILD_ROOT/debian13.log" | paste -sd ';' | sed 's/;/; /')
echo "built in $SECONDS s on $CORES cores"
BUILT=$SECONDS

# One CPU for the runs, of those this script may use (taskset): the second where there are two,
# so the first keeps the rest of the machine.
CPU=$(/usr/bin/python3 -c 'import os; cpus = sorted(os.sched_getaffinity(0)); print(cpus[min(1, len(cpus) - 1)])')
RESULTS="$BUILD_ROOT/results"
rm -rf "$RESULTS" && mkdir -p "$RESULTS"
for repetition in $(seq 1 "$REPETITIONS"); do
  for target in x86_64 i386; do
    libraries=(gcc clang)
    [ "$target" = x86_64 ] && libraries+=(noifunc)
    libraries+=("${DEBIAN_13_LIBRARIES[@]}")
    for library in "${libraries[@]}"; do
      # The forced ways are compiled into the benchmark: timed once, with the GCC-built library.
      # The latency chains are reported for the GCC- and clang-built libraries.
      filter='^throughput/'
      [ "$library" = clang ] && filter='^(throughput|latency)/'
      [ "$library" = gcc ] && filter='^(throughput|latency|ways)/'
      LD_LIBRARY_PATH="$BUILD_ROOT/$library-$target/math" taskset -c "$CPU" \
        "$BUILD_ROOT/gcc-$target/bench/ldexpl_bench" --benchmark_filter="$filter" \
        --benchmark_min_time="$MIN_TIME" --benchmark_format=json \
        >"$RESULTS/$target-$library-$repetition.json" 2>"$RESULTS/$target-$library-$repetition.err"
    done
  done
  echo "repetition $repetition of $REPETITIONS done"
done

echo "ran in $((SECONDS - BUILT)) s on one core"
/usr/bin/python3 "$ROOT/scripts/perf_report.py" --results "$RESULTS" --out-dir "$OUT_DIR" \
  --gcc "$(g++ --version | head -n 1)" --clang "$(clang++ --version | head -n 1)" \
  --debian-13-compilers "$DEBIAN_13_COMPILERS" --commit "$COMMIT"
