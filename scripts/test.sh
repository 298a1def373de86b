#!/usr/bin/env bash
# Runs every test suite of ldexpl for x86_64 and for i386, after installing with apt-get what a
# fresh Debian 12 machine lacks. Usage: scripts/test.sh   (from anywhere; run as root or with sudo)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc)
BUILD_ROOT=${LDEXPL_BUILD_ROOT:-$ROOT/build/ci}

PACKAGES=(
  cmake make g++ g++-multilib pkg-config dpkg-dev groff-base
  libgtest-dev libgtest-dev:i386
  libbenchmark-dev libbenchmark-dev:i386
  libmpfr-dev libmpfr-dev:i386 libgmp-dev:i386
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
  local missing=()
  for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "== packages: all present"
    return
  fi
  echo "== packages: installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# stage NAME DESCRIPTION [cmake arguments...]: configure, build warning-free and run every suite.
stage() {
  local name=$1 description=$2
  shift 2
  local dir="$BUILD_ROOT/$name"
  echo "== $name: $description"
  local started=$SECONDS
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DLDEXPL_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$JOBS" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
  ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --timeout 600 | tail -n 3
  echo "== $name: passed in $((SECONDS - started)) s"
}

# package: build the Debian packages, install them with apt-get, use them, and remove them again.
package_stage() {
  local dir="$BUILD_ROOT/package"
  echo "== package: cpack -G DEB; install libldexpl1, libldexpl-dev and ldexpl; use them; remove them"
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    -DLDEXPL_WERROR=ON >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$JOBS" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; return 1; }
  rm -f "$dir"/*.deb
  (cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log"; return 1; }
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$dir"/*.deb >"$dir.install.log" 2>&1 ||
    { cat "$dir.install.log"; return 1; }
  /usr/bin/ldexpl --mode to-nearest 1 16384 | grep -q "errno=ERANGE"
  cc -o "$dir/consumer" "$ROOT/tests/consumers/consumer.c" $(pkg-config --cflags --libs ldexpl)
  "$dir/consumer"
  man -w ldexpl.3 >/dev/null 2>&1 || test -f /usr/share/man/man3/ldexpl.3
  as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ldexpl libldexpl-dev libldexpl1 >/dev/null
  echo "== package: passed ($(cd "$dir" && ls *.deb | tr '\n' ' '))"
}

mkdir -p "$BUILD_ROOT"
install_missing_packages
SUITES="format layer, behaviour tables, MPFR differential, threads, link, headers, tool, man pages, consumers"
stage gcc-x86_64 "g++, x86_64: $SUITES"
stage gcc-i386 "g++ -m32, i386 (the target ABI): $SUITES" --toolchain "$ROOT/cmake/i386-linux-gnu.cmake"
package_stage
echo "== all stages passed"
