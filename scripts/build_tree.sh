# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the scripts: how each of them configures and builds a tree of the project ($ROOT).

# configure_and_build DIR [cmake arguments...]: the project configured in DIR with the build type
# $BUILD_TYPE (Release) and its targets $TARGETS (all) built with $JOBS jobs (one per core); each
# step's output goes to DIR.configure.log or DIR.build.log, shown where the step fails.
configure_and_build() {
  local dir=$1
  shift
  mkdir -p "$(dirname "$dir")"
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  # shellcheck disable=SC2086 # a list of targets
  cmake --build "$dir" -j"${JOBS:-$(nproc)}" ${TARGETS:+--target $TARGETS} >"$dir.build.log" 2>&1 ||
    { cat "$dir.build.log"; return 1; }
}
