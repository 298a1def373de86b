#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every suite on both targets built with Debian 13's compilers (GCC 14 and clang 19, CMake 3.31,
# binutils 2.44, glibc 2.41), in a fresh trixie chroot made as the package stage makes its
# chroots (mmdebstrap, from the archive the host's apt uses), holding only what the suites need;
# the test command's own suite stages run there, and their sweep digests are copied out, for the
# test command to compare with the host's. Needs root (or sudo) and mmdebstrap.
# Usage: scripts/trixie.sh     LDEXPL_BUILD_ROOT: where to work (default build/ci), in trixie/
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_ROOT=${LDEXPL_BUILD_ROOT:-$ROOT/build/ci}
DIR="$BUILD_ROOT/trixie"
# shellcheck source=scripts/build_tree.sh
. "$ROOT/scripts/build_tree.sh"

# What the suites need on trixie, as scripts/test.sh lists them for bookworm: there g++-multilib
# gives g++ -m32, clang's sanitizer runtimes are libclang-rt-19-dev, and gold is a package of its own.
PACKAGES=(
  cmake make g++ g++-multilib linux-libc-dev:i386 clang libclang-rt-19-dev pkg-config groff-base
  libgtest-dev libgmock-dev libgtest-dev:i386 libbenchmark-dev libbenchmark-dev:i386
  libmpfr-dev libmpfr-dev:i386 libgmp-dev libgmp-dev:i386
  qemu-user musl-tools binutils binutils-gold lld python3 autoconf automake gfortran gfortran-multilib
)
SUITES=(gcc-x86_64 gcc-i386 clang-x86_64 clang-i386)

started=$SECONDS
echo "== trixie: every suite, both targets, g++ 14 and clang++ 19, in a fresh Debian 13 chroot"
rm -rf "$DIR" && mkdir -p "$DIR/source/ldexpl" "$DIR/digests"
copy_source "$DIR/source/ldexpl"
packages=$(IFS=,; echo "${PACKAGES[*]}")
# The suites run as the test command runs them on the host, with the packages given; each tree's
# sweep digests are gathered under /build/digests/<suite>, and copied out to the tree
# $BUILD_ROOT/trixie-<suite>/tests, where the test command's comparison of sweeps finds them.
run="g++ --version | head -n 1 && clang --version | head -n 1 && cd /build/ldexpl && LDEXPL_BUILD_ROOT=/build/ci LDEXPL_PACKAGES_GIVEN=1 scripts/test.sh ${SUITES[*]}"
gather='for d in /build/ci/*/tests; do s=${d%/tests}; mkdir -p /build/digests/${s##*/} && cp $d/sweep-digest-*.txt /build/digests/${s##*/}/; done'
# shellcheck disable=SC2016 # $1 is the chroot, expanded by mmdebstrap's hook
as_root mmdebstrap --variant=buildd --architectures=amd64,i386 --include="$packages" \
  --aptopt='Acquire::Check-Valid-Until "false"' \
  --customize-hook='mkdir "$1/build"' --customize-hook="copy-in $DIR/source/ldexpl /build" \
  --customize-hook="chroot \"\$1\" sh -c '$run'" \
  --customize-hook="chroot \"\$1\" sh -c '$gather'" \
  --customize-hook="copy-out /build/digests $DIR" \
  trixie /dev/null "$(host_archive_uri)" >"$DIR.log" 2>&1 || { tail -n 80 "$DIR.log"; exit 1; }
for suite in "${SUITES[@]}"; do
  rm -rf "$BUILD_ROOT/trixie-$suite" && mkdir -p "$BUILD_ROOT/trixie-$suite"
  mv "$DIR/digests/$suite" "$BUILD_ROOT/trixie-$suite/tests"
done
grep -E "^(g\+\+|Debian clang)" "$DIR.log" | sed 's/^/   /'
awk '/tests passed/ { result = $0; sub(/^ +/, "", result) }
  /^== (gcc|clang)-[a-z0-9_]+: passed in/ {
    suite = $2; sub(/:$/, "", suite); print "   trixie, " suite ": " result " (" $5 " s)" }' "$DIR.log"
echo "== trixie: passed in $((SECONDS - started)) s"
