# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the scripts: how each of them configures and builds a tree of the project ($ROOT),
# runs commands side by side, runs one as root, and finds the host's Debian archive for a chroot.

# configure_and_build DIR JOBS BUILD_TYPE TARGETS [cmake arguments...]: the project configured in
# DIR with BUILD_TYPE, and TARGETS (a space-separated list; empty: all) built with JOBS jobs; each
# step's output goes to DIR.configure.log or DIR.build.log, shown where the step fails.
configure_and_build() {
  local dir=$1 jobs=$2 build_type=$3 targets=$4
  shift 4
  mkdir -p "$(dirname "$dir")"
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$build_type" "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  # shellcheck disable=SC2086 # a list of targets
  cmake --build "$dir" -j"$jobs" ${targets:+--target $targets} >"$dir.build.log" 2>&1 ||
    { cat "$dir.build.log"; return 1; }
}

# in_background LABEL SLOTS OUTPUT COMMAND...: COMMAND started in the background once fewer than
# SLOTS of this shell's jobs are running, errexit holding in it, its output kept in OUTPUT and its
# exit status in OUTPUT.status for awaited. The job writes its own status because bash keeps a
# reaped job's status only until it forks another child with the same pid, and waiting for a slot
# reaps jobs long before they are awaited.
declare -A BACKGROUND_PIDS=() BACKGROUND_OUTPUTS=()
in_background() {
  local label=$1 slots=$2 output=$3
  shift 3
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  rm -f "$output.status"
  (
    BACKGROUND_STATUS_FILE=$output.status
    trap 'echo $? >"$BACKGROUND_STATUS_FILE"' EXIT
    "$@"
  ) >"$output" 2>&1 &
  BACKGROUND_PIDS[$label]=$!
  BACKGROUND_OUTPUTS[$label]=$output
}

# awaited LABEL...: waits for each, prints its output, and fails after the last if any failed or
# ended without writing its status (killed by a signal it could not catch).
awaited() {
  local label status failed=()
  for label in "$@"; do
    # Where the pid has gone to another child, this waits for that one too; the job has ended.
    wait "${BACKGROUND_PIDS[$label]}" 2>/dev/null || true
    status=$(cat "${BACKGROUND_OUTPUTS[$label]}.status" 2>/dev/null || echo "no status")
    cat "${BACKGROUND_OUTPUTS[$label]}"
    [ "$status" = 0 ] || failed+=("$label")
  done
  [ ${#failed[@]} -eq 0 ] || { echo "   failed: ${failed[*]}"; return 1; }
}

# The host's Debian archive, as apt is configured to reach it, for the chroots.
host_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$file" ] && grep -q "^[^#]*debian" "$file" && echo "$file"
  done
  return 0
}

# host_archive_uri: the first URI of the host's Debian archive (not its security archive), from
# which a chroot of another release is made.
host_archive_uri() {
  local file uri
  for file in $(host_sources); do
    uri=$(sed -n -e 's/^URIs: *\([^ ]*\).*/\1/p' -e 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' "$file" |
      grep -v security | head -n 1)
    [ -z "$uri" ] || { echo "$uri"; return 0; }
  done
  echo http://deb.debian.org/debian
}

# copy_source DIR: the tracked (and untracked, not ignored) files of the tree into DIR, so that a
# build elsewhere (a package build, a chroot) leaves the clone clean.
copy_source() {
  mkdir -p "$1"
  (cd "$ROOT" && git ls-files -co --exclude-standard | tar -c -T - | tar -x -C "$1")
}

# as_root COMMAND...: COMMAND as root, through sudo where this is not root already.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
