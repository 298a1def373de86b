#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, built and checked as a distribution would: for amd64 (with the test
# suites, also unoptimised, also with LTO) and i386 (cross-built, no tests), lintian-clean, the
# amd64 ones reproducible; both built again in clean amd64 and i386 chroots, without and with the
# tests; both architectures installed together with apt-get, a consumer of each built and run, the
# tool used, debian/tests run, and everything removed again. The builds run side by side; what
# installs packages on this machine runs after those on it, so that none of them meets an
# installed libldexpl. Needs root (or sudo) and the packages scripts/test.sh installs for its
# package stage.
# Usage: scripts/package.sh     LDEXPL_BUILD_ROOT: where to build (default build/ci), in deb/
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_ROOT=${LDEXPL_BUILD_ROOT:-$ROOT/build/ci}
DIR="$BUILD_ROOT/deb"
VERSION=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
# shellcheck source=scripts/build_tree.sh
. "$ROOT/scripts/build_tree.sh"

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

# noopt_amd64_build DIR JOBS: the amd64 packages built and tested with DEB_BUILD_OPTIONS=noopt,
# which compiles everything at -O0.
noopt_amd64_build() {
  package_build "$1" amd64.log DEB_BUILD_OPTIONS="noopt parallel=$2"
  grep -q -- "-O0" "$1/amd64.log" || { echo "   -O0 did not reach the build"; return 1; }
  grep -E "tests passed" "$1/amd64.log" | sed 's/^/   amd64 package build with DEB_BUILD_OPTIONS=noopt: /'
}

# lto_package_build DIR JOBS: the amd64 packages built with the flags Ubuntu's dpkg gives every
# package (-flto=auto -ffat-lto-objects), their tests run.
lto_package_build() {
  package_build "$1" amd64.log DEB_CFLAGS_APPEND="-flto=auto -ffat-lto-objects" \
    DEB_CXXFLAGS_APPEND="-flto=auto -ffat-lto-objects" DEB_LDFLAGS_APPEND=-flto=auto DEB_BUILD_OPTIONS="parallel=$2"
  grep -q -- "-flto=auto -ffat-lto-objects" "$1/amd64.log" || { echo "   the LTO flags did not reach the build"; return 1; }
  grep -E "tests passed" "$1/amd64.log" | sed 's/^/   amd64 package build with -flto=auto -ffat-lto-objects: /'
}

# lintian_clean LABEL DEB...: no error and no warning from lintian on the packages.
lintian_clean() {
  local label=$1
  shift
  lintian --fail-on error,warning --display-info "$@" >"$DIR/lintian.log" 2>&1 || { cat "$DIR/lintian.log"; return 1; }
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

# clean_chroot_build DIR ARCH JOBS: the packages built as Debian's buildds build them, in a fresh
# bookworm chroot of ARCH holding build-essential and debian/control's build dependencies alone:
# first with DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=nocheck and only the dependencies that
# profile keeps, then, the test dependencies added, with the suites.
clean_chroot_build() {
  local dir=$1 arch=$2 jobs=$3
  rm -rf "$dir" && mkdir -p "$dir/source/ldexpl-$VERSION"
  copy_source "$dir/source/ldexpl-$VERSION"
  local build="cd /build/ldexpl-$VERSION && apt-get build-dep -y -qq"
  local sources
  mapfile -t sources < <(host_sources)
  # A snapshot of the archive, as some machines are given, has Release files past their date.
  # shellcheck disable=SC2016 # $1 is the chroot, expanded by mmdebstrap's hook
  as_root mmdebstrap --variant=buildd --architectures="$arch" --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook='mkdir "$1/build"' --customize-hook="copy-in $dir/source/ldexpl-$VERSION /build" \
    --customize-hook="chroot \"\$1\" sh -c '$build -P nocheck . && DEB_BUILD_PROFILES=nocheck DEB_BUILD_OPTIONS=\"nocheck parallel=$jobs\" dpkg-buildpackage -us -uc -b'" \
    --customize-hook="chroot \"\$1\" sh -c 'rm -f /build/*.deb /build/*.changes /build/*.buildinfo && $build . && DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc -b'" \
    bookworm /dev/null "${sources[@]}" >"$dir.log" 2>&1 || { tail -n 60 "$dir.log"; return 1; }
  grep -q "tests passed" "$dir.log" || { echo "   $arch chroot: no test ran"; return 1; }
  grep -E "tests passed" "$dir.log" | sed "s/^/   $arch, clean bookworm chroot (nocheck build, then with the suites): /"
}

# installed_and_used: both architectures' packages installed together, a consumer of each built
# from pkg-config and run against its own library, the tool and the manual pages there; then
# removed again.
installed_and_used() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DIR/libldexpl1_${VERSION}_amd64.deb" \
    "$DIR/cross/libldexpl1_${VERSION}_i386.deb" "$DIR/libldexpl-dev_${VERSION}_amd64.deb" \
    "$DIR/cross/libldexpl-dev_${VERSION}_i386.deb" "$DIR/ldexpl_${VERSION}_amd64.deb" >"$DIR/install.log" 2>&1 ||
    { cat "$DIR/install.log"; return 1; }
  /usr/bin/ldexpl --mode to-nearest 1 16384 | grep -q "errno=ERANGE"
  # shellcheck disable=SC2046 # pkg-config output is a list of flags
  gcc -o "$DIR/consumer-amd64" "$ROOT/tests/consumers/consumer.c" $(pkg-config --cflags --libs ldexpl) -lm
  # shellcheck disable=SC2046
  i686-linux-gnu-gcc -o "$DIR/consumer-i386" "$ROOT/tests/consumers/consumer.c" \
    $(PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig pkg-config --cflags --libs ldexpl) -lm
  "$DIR/consumer-amd64" && "$DIR/consumer-i386"
  ldd "$DIR/consumer-amd64" | grep -q "lib/x86_64-linux-gnu/libldexpl.so.1"
  ldd "$DIR/consumer-i386" | grep -q "lib/i386-linux-gnu/libldexpl.so.1"
  echo "   installed together: $(dpkg-query -W -f='${Package}:${Architecture} ' libldexpl1:amd64 libldexpl1:i386 \
    libldexpl-dev:amd64 libldexpl-dev:i386 ldexpl)"
  echo "   consumers: amd64 and i386 programs built from pkg-config and run, each with its own libldexpl.so.1"
  test -f /usr/share/man/man3/ldexpl.3ldexpl.gz && test -f /usr/share/man/man1/ldexpl.1.gz
  as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ldexpl libldexpl-dev:amd64 libldexpl-dev:i386 \
    libldexpl1:amd64 libldexpl1:i386 >/dev/null
}

started=$SECONDS
echo "== package: dpkg-buildpackage for amd64 and i386 $VERSION; lintian; install both; use; remove"
rm -rf "$DIR" && mkdir -p "$DIR"
cores=$(nproc)
slots=$(((cores + 3) / 4))
jobs=$(((cores + slots - 1) / slots))
[ "$jobs" -ge 2 ] || jobs=2
in_background deb-chroot-amd64 "$slots" "$DIR/chroot-amd64.out" clean_chroot_build "$DIR/chroot-amd64" amd64 "$jobs"
in_background deb-chroot-i386 "$slots" "$DIR/chroot-i386.out" clean_chroot_build "$DIR/chroot-i386" i386 "$jobs"
in_background deb-amd64 "$slots" "$DIR/amd64.out" package_build "$DIR" amd64.log DEB_BUILD_OPTIONS="parallel=$jobs"
in_background deb-i386 "$slots" "$DIR/i386.out" package_build "$DIR/cross" i386.log \
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" -- -ai386 -Pnocheck
in_background deb-again "$slots" "$DIR/again.out" package_build "$DIR/again/elsewhere" amd64.log \
  TZ=Pacific/Kiritimati DEB_BUILD_OPTIONS="nocheck parallel=$jobs"
in_background deb-noopt "$slots" "$DIR/noopt.out" noopt_amd64_build "$DIR/noopt" "$jobs"
in_background deb-lto "$slots" "$DIR/lto.out" lto_package_build "$DIR/lto" "$jobs"
awaited deb-amd64 deb-i386 deb-again deb-noopt deb-lto
grep -E "tests passed" "$DIR/amd64.log" | sed 's/^/   amd64 package build: /'
# shellcheck disable=SC2012 # the sizes, for the log
(cd "$DIR" && ls -s --block-size=K ./*.deb cross/*.deb | sed 's/^/   /')
reproducible "$DIR" "$DIR/again/elsewhere"
lintian_clean packages "$DIR"/*.deb "$DIR"/cross/*.deb
lintian_clean "packages built with LTO" "$DIR"/lto/*.deb
installed_and_used
# debian/tests against the installed amd64 packages, as Debian's CI runs them.
run_autopkgtest "$DIR" autopkgtest
run_autopkgtest "$DIR/lto" "autopkgtest (LTO build)"
awaited deb-chroot-amd64 deb-chroot-i386
echo "== package: passed in $((SECONDS - started)) s (builds side by side: $slots at a time)"
