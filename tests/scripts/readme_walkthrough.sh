#!/usr/bin/env bash
# Runs the README's walk-through transcript as it stands and compares what
# it prints with the lines written under each command.
#   readme_walkthrough.sh <build dir> <source dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"; pkill -f "^$build/bin/vyservice run" 2>/dev/null || true' EXIT

# The transcript between the markers, without its code fence.
sed -n '/<!-- walkthrough:begin -->/,/<!-- walkthrough:end -->/p' "$src/README.md" |
  grep -v -e '^<!--' -e '^```' > "$work/transcript"

# Commands (lines after "$ ") make the script; the other lines are expected.
# A command that fails shows in what it prints.  The build folder of this
# run stands in for the one the README names.
{
  echo 'exec 2>&1'
  sed -n 's/^\$ //p' "$work/transcript" | sed "s|\$PWD/build/default|$build|g"
} > "$work/script.sh"
grep -v '^\$ ' "$work/transcript" > "$work/expected"

cd "$src"
env -u VY_MSG_TRACE bash "$work/script.sh" > "$work/actual"
if diff -u "$work/expected" "$work/actual"; then
  echo "1 passed, 0 failed"
else
  echo "0 passed, 1 failed"
  exit 1
fi
