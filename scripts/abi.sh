#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's ABI as a contract: builds libldexpl.so.1 with debug information for x86_64
# and for i386 and compares each with its checked-in baseline, abi/libldexpl-<target>.abi, with
# libabigail's abidiff; any difference in the exported functions, their types or their versions
# fails, and so does any change of the libraries it needs (the baseline's elf-needed list against
# readelf's NEEDED entries, which abidiff does not compare). After a deliberate change, `scripts/abi.sh --update` writes
# the baselines anew, to be committed with the change (and a new version node or SONAME).
# Usage: scripts/abi.sh [--update]     LDEXPL_BUILD_ROOT: where to build (default build/ci)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_ROOT=${LDEXPL_BUILD_ROOT:-$ROOT/build/ci}
UPDATE=0
# shellcheck source=scripts/build_tree.sh
. "$ROOT/scripts/build_tree.sh"
[ "${1:-}" = "--update" ] && UPDATE=1

mkdir -p "$BUILD_ROOT"
for target in x86_64 i386; do
  dir="$BUILD_ROOT/abi-$target"
  toolchain=()
  [ "$target" = i386 ] && toolchain=(--toolchain "$ROOT/cmake/i386-linux-gnu.cmake")
  configure_and_build "$dir" "$(nproc)" RelWithDebInfo ldexpl "${toolchain[@]}" -DLDEXPL_TESTS=OFF \
    -DLDEXPL_BENCHMARK=OFF -DLDEXPL_TOOLS=OFF
  library="$dir/math/libldexpl.so.1"
  baseline="$ROOT/abi/libldexpl-$target.abi"
  if [ "$UPDATE" -eq 1 ]; then
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs --headers-dir "$dir/include" --out-file "$baseline" \
      "$library"
    echo "abi: wrote $baseline"
    continue
  fi
  recorded=$(grep -o "<dependency name='[^']*'" "$baseline" | sed "s/.*name='//; s/'$//" | sort | tr '\n' ' ')
  needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  if [ "$recorded" != "$needed" ]; then
    echo "abi: $target libldexpl.so.1 needs ${needed% }, abi/libldexpl-$target.abi records ${recorded% }"
    exit 1
  fi
  if abidiff --headers-dir2 "$dir/include" "$baseline" "$library" >"$dir.abidiff.log" 2>&1; then
    echo "abi: $target libldexpl.so.1 matches abi/libldexpl-$target.abi, and needs ${needed% } as it records"
  else
    cat "$dir.abidiff.log"
    echo "abi: $target libldexpl.so.1 differs from abi/libldexpl-$target.abi (scripts/abi.sh --update after a deliberate change)"
    exit 1
  fi
done
