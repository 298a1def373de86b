#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis of the project's own code: clang-tidy with the checked-in .clang-tidy, and
# cppcheck. Both run over the compile database of a build; any finding fails.
# Usage: scripts/analyse.sh BUILD_DIR   (configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${1:?usage: scripts/analyse.sh BUILD_DIR [FUZZ_BUILD_DIR]}
FUZZ_BUILD_DIR=${2:-}
JOBS=$(nproc)

# tidy DATABASE_DIR FILES...: clang-tidy on each file; any finding fails (WarningsAsErrors).
tidy() {
  local database=$1
  shift
  echo "clang-tidy: $# files against $database"
  # The generated header's directory for the files no target of the tree compiles (the outside
  # consumers'), whose commands clang-tidy borrows from a neighbour that may not have it.
  if ! printf '%s\n' "$@" | xargs -P "$JOBS" -n 1 clang-tidy -p "$database" --quiet "--extra-arg=-I$database/include" \
    >"$database/clang-tidy.log" \
    2>"$database/clang-tidy.err"; then
    cat "$database/clang-tidy.log"
    grep -v "warnings\? generated\|^Suppressed\|^Use -header-filter\|NOLINT" "$database/clang-tidy.err" || true
    echo "clang-tidy: findings above"
    exit 1
  fi
}

mapfile -t SOURCES < <(git ls-files 'math/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
tidy "$BUILD_DIR" "${SOURCES[@]}"
if [ -n "$FUZZ_BUILD_DIR" ]; then
  tidy "$FUZZ_BUILD_DIR" fuzz/ldexpl_fuzz.cpp
fi
echo "clang-tidy: clean"

# useStlAlgorithm is a matter of taste that would turn three-line loops into lambdas; system
# headers are not ours to analyse; the public header's #error lines refuse the configurations that
# cppcheck tries beside the real one (no x86 target, another long double).
echo "cppcheck: the compile database of $BUILD_DIR"
cppcheck --project="$BUILD_DIR/compile_commands.json" --library=googletest --std=c++20 \
  --enable=warning,performance,portability,style --inline-suppr --error-exitcode=1 --quiet -j "$JOBS" \
  --suppress=missingIncludeSystem --suppress=useStlAlgorithm "--suppress=preprocessorErrorDirective:*/ldexpl.h" \
  -i "$BUILD_DIR"
echo "cppcheck: clean"
