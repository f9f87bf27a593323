#!/usr/bin/env bash
# Runs one command on a virtual X display of its own and returns its exit code.
# Tests that run side by side must not share a display: a window of one test can take the
# keyboard focus (and the clipboard) from a window of another, and X then ignores the first
# test's own activation request because its event time is older than the steal.
# Xvfb picks the free display number itself (-displayfd), so parallel runs cannot race for one.
# QUELLORA_TEST_SCREEN sets the screen (WIDTHxHEIGHTxDEPTH); 1920x1080x24 without it.
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [arguments...]" >&2
  exit 2
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/quellora-display.XXXXXX") || exit 1
fifo=$workdir/displayfd
mkfifo "$fifo" || exit 1
xvfb_pid=
child_pid=
cleanup() {
  if [ -n "$child_pid" ]; then
    kill "$child_pid" 2>/dev/null
    wait "$child_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

Xvfb -displayfd 3 -screen 0 "${QUELLORA_TEST_SCREEN:-1920x1080x24}" -nolisten tcp 3>"$fifo" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
display=
read -r display <"$fifo"
if [ -z "$display" ]; then
  echo "could not start a virtual X display (Xvfb):" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi

# In the background, so a stop signal reaches the trap at once and ends the command too.
DISPLAY=:$display "$@" &
child_pid=$!
wait "$child_pid"
status=$?
child_pid=
exit "$status"
