#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# in_background and awaited (scripts/build_tree.sh) report every job as it ended: jobs that pass
# and fail, finishing in every order, with one slot and with several, reaped long before they are
# awaited, and whose pids have gone to other children by then. Which job ends when is set by
# gates (FIFOs) the test opens, not by timing. Pids are given out again inside a pid namespace of
# the test's own (as root, or in a user namespace of its own), where writing ns_last_pid names the
# next one.
# Usage: tests/scripts/background_jobs_test.sh
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${BACKGROUND_JOBS_TEST_NAMESPACE:-}" = "" ]; then
  for unshare in "unshare --pid --fork --mount-proc" "unshare --user --map-root-user --pid --fork --mount-proc"; do
    # shellcheck disable=SC2086 # the command and its options
    if $unshare true 2>/dev/null; then
      BACKGROUND_JOBS_TEST_NAMESPACE=own exec $unshare "$0" "$@"
    fi
  done
  BACKGROUND_JOBS_TEST_NAMESPACE=shared
fi

# shellcheck source=scripts/build_tree.sh
. "$ROOT/scripts/build_tree.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

# A job: prints its name, waits for its gate if it has one, and ends with STATUS; a failing
# command ends it before the line after it, as errexit holds.
job() {
  local name=$1 status=$2 gate=${3:-}
  echo "$name ran"
  [ -z "$gate" ] || read -r _ <"$gate"
  if [ "$status" = errexit ]; then
    false
    echo "$name went on past a failing command"
  fi
  return "$status"
}

# gated NAME: a FIFO for job NAME to wait on.
gated() {
  mkfifo "$WORK/$1.gate"
  echo "$WORK/$1.gate"
}

# opened NAME: job NAME let go, and the shell's wait for the next job to end, which reaps it.
opened() {
  echo go >"$WORK/$1.gate"
  wait -n || true
}

# expect CASE "FAILED..." LABEL...: awaited LABEL... fails naming exactly FAILED (succeeds where
# it is empty) and prints every job's output.
expect() {
  local case=$1 failed=$2 output status=0 label
  shift 2
  # In this shell, not a subshell: only the jobs' parent can wait for them.
  awaited "$@" >"$WORK/awaited.out" || status=$?
  output=$(cat "$WORK/awaited.out")
  local wanted=""
  [ -z "$failed" ] || wanted="   failed: $failed"
  local reported
  reported=$(grep "^   failed:" <<<"$output" || true)
  if [ "$reported" != "$wanted" ] || { [ -z "$failed" ] && [ "$status" -ne 0 ]; } ||
    { [ -n "$failed" ] && [ "$status" -eq 0 ]; }; then
    echo "FAIL $case: awaited $* gave status $status and '${reported:-no failure}', expected '${wanted:-no failure}'"
    FAILURES=$((FAILURES + 1))
    return
  fi
  for label in "$@"; do
    if ! grep -qx "$label ran" <<<"$output"; then
      echo "FAIL $case: the output of $label is missing"
      FAILURES=$((FAILURES + 1))
      return
    fi
  done
  if grep -q "went on" <<<"$output"; then
    echo "FAIL $case: errexit did not hold in a job"
    FAILURES=$((FAILURES + 1))
    return
  fi
  echo "ok   $case"
}

# Several slots: three jobs at once, let go in each of the six orders, each reaped as it ends.
for order in "a b c" "a c b" "b a c" "b c a" "c a b" "c b a"; do
  rm -f "$WORK"/*.gate
  in_background a 3 "$WORK/a.out" job a 0 "$(gated a)"
  in_background b 3 "$WORK/b.out" job b 1 "$(gated b)"
  in_background c 3 "$WORK/c.out" job c errexit "$(gated c)"
  for name in $order; do opened "$name"; done
  expect "three slots, ended in the order $order" "b c" a b c
done

# One slot: each job reaped by the next one's wait for the slot, awaited in either order.
in_background a 1 "$WORK/a.out" job a 0
in_background b 1 "$WORK/b.out" job b 3
in_background c 1 "$WORK/c.out" job c 0
in_background d 1 "$WORK/d.out" job d errexit
expect "one slot, awaited in the order started" "b d" a b c d
in_background a 1 "$WORK/a.out" job a 0
in_background b 1 "$WORK/b.out" job b 0
in_background c 1 "$WORK/c.out" job c 2
expect "one slot, awaited in the reverse order" "c" c b a

# A job that could not write its status is a failure, whatever wait says.
in_background killed 2 "$WORK/killed.out" job killed 0 "$(gated killed)"
exec 3>"$WORK/killed.gate" # returns once the job is reading its gate
kill -KILL "${BACKGROUND_PIDS[killed]}"
exec 3>&-
wait "${BACKGROUND_PIDS[killed]}" 2>/dev/null || true
expect "a job killed by SIGKILL" "killed" killed

# child_with_pid PID COMMAND...: COMMAND started in the background with the pid PID, which has
# ended and been reaped: ns_last_pid names the next pid of this test's own namespace.
child_with_pid() {
  echo $(($1 - 1)) >/proc/sys/kernel/ns_last_pid
  "${@:2}" >/dev/null &
  [ "$!" = "$1" ] || { echo "FAIL the pid $1 did not come round ($!)"; exit 1; }
}

# A job's pid given to another child after the job was reaped: to one that has ended too, and to
# one still running when the job is awaited. Elsewhere than in a pid namespace of its own, no
# process can be sure of getting a given pid.
[ "$BACKGROUND_JOBS_TEST_NAMESPACE" = own ] || echo "not run: the cases of reused pids (no pid namespace could be made)"
for status in 0 1; do
  [ "$BACKGROUND_JOBS_TEST_NAMESPACE" = own ] || break
  expected=""
  [ "$status" = 0 ] || expected=first

  in_background first 1 "$WORK/first.out" job first "$status"
  in_background second 1 "$WORK/second.out" job second 0
  child_with_pid "${BACKGROUND_PIDS[first]}" true
  wait "$!"
  expect "a job ending with $status, its pid then an ended child's" "$expected" second first

  in_background first 1 "$WORK/first.out" job first "$status"
  wait "${BACKGROUND_PIDS[first]}" || true
  gate=$(gated holder)
  child_with_pid "${BACKGROUND_PIDS[first]}" job holder 0 "$gate"
  echo go >"$gate" &
  expect "a job ending with $status, its pid then a running child's" "$expected" first
  rm -f "$gate"
done

if [ "$FAILURES" -ne 0 ]; then
  echo "$FAILURES cases failed"
  exit 1
fi
echo "every job reported as it ended"
