#!/usr/bin/env bash
# Runs the README's walk-through transcript as it stands and compares what
# it prints with the lines written under each command.
#   readme_walkthrough.sh <build dir> <source dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
work="$(mktemp -d)"
runner=
# What the transcript started and left running (a vyservice, when it failed
# before its kill) goes with the transcript's own process group.
trap 'if [ -n "$runner" ]; then kill -- -"$runner" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

# The transcript, its commands and what they print; its folder under /tmp
# becomes one of this run's own.  A command that fails shows in what it
# prints.
. "$src/tests/scripts/lib/transcript.bash"
transcript_split "$src" "$build" "$work"
{
  echo 'exec 2>&1'
  cat "$work/commands"
} > "$work/script.sh"

cd "$src"
set -m # the transcript in a process group of its own
env -u VY_MSG_TRACE bash "$work/script.sh" > "$work/actual" &
runner=$!
set +m
status=0
wait "$runner" || status=$?
if diff -u "$work/expected" "$work/actual"; then
  echo "1 passed, 0 failed"
else
  echo "0 passed, 1 failed (the transcript's last command ended with $status)"
  exit 1
fi
