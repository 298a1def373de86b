#!/usr/bin/env bash
# Runs every test suite of ldexpl for x86_64 and for i386, after installing with apt-get what a
# fresh Debian 12 machine lacks. Usage: scripts/test.sh   (from anywhere; run as root or with sudo)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc)
BUILD_ROOT=${LDEXPL_BUILD_ROOT:-$ROOT/build/ci}

PACKAGES=(
  cmake make g++ g++-multilib pkg-config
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

mkdir -p "$BUILD_ROOT"
install_missing_packages
stage gcc-x86_64 "g++, x86_64: format layer, behaviour tables, MPFR differential, threads, link, headers"
stage gcc-i386 "g++ -m32, i386 (the target ABI): the same suites" --toolchain "$ROOT/cmake/i386-linux-gnu.cmake"
echo "== all stages passed"
