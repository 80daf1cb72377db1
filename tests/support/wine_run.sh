#!/usr/bin/env bash
# Runs a Windows test program under wine (the words after this script), and
# starts it again, three tries in all, when wine failed to start it: an exit
# that is not 0 before anything at all was printed, which wine now and then
# gives on a busy machine.  A test program that ran has printed at least its
# test framework's first line, so its own failures pass through as they are.
# Its standard output and error stay apart.
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    cat "$out"
    cat "$err" >&2
    exit "$status"
  fi
  echo "wine_run: try $attempt ended with status $status before the program printed anything" >&2
  sleep 0.5
done
exit "$status"
