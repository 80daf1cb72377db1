#!/usr/bin/env bash
# Types the README's walk-through into an interactive bash on a
# pseudo-terminal, as a user at a terminal would: with job control, so that
# "vyservice run ... &" is a background job in a process group of its own,
# on a terminal that belongs to the shell.  Checks that the service runs as
# that job and does not stop for the terminal, that "kill $!" ends it
# before the next prompt, and that the commands print what the README
# shows, the cluster steps after the kill included.
#
# Twice: the transcript as written, and with the service's input left to
# the terminal (the command without "< /dev/null", as a user may well type
# it): typing the next commands then gives the service something to read on
# a terminal that is not its own.
#   terminal_walkthrough.sh <build dir> <source dir>
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
work="$(mktemp -d)" # mode 0700: the transcript's folder lives under it
trap 'rm -rf "$work"' EXIT
. "$src/tests/scripts/lib/transcript.bash"
. "$src/tests/scripts/lib/checks.bash"

# walk NAME [SED]: the transcript in $work/NAME, its commands edited by SED.
walk() {
  local name=$1 edit=${2:-} dir="$work/$1"
  mkdir "$dir"
  transcript_split "$src" "$build" "$dir" || { fail "$name: the transcript"; return; }
  [ -z "$edit" ] || sed -i "$edit" "$dir/commands"

  # The line numbers of the service's start and of its kill.
  local start kill
  start=$(grep -n -m1 '^vyservice run .*&$' "$dir/commands" | cut -d: -f1)
  kill=$(grep -n -m1 '^kill \$!' "$dir/commands" | cut -d: -f1)
  if [ -z "$start" ] || [ -z "$kill" ]; then
    fail "$name: the transcript starts no vyservice in the background, or does not kill it"
    return
  fi

  local status=0
  (cd "$src" && env -u VY_MSG_TRACE python3 "$src/tests/scripts/lib/typed_session.py" \
    "$dir/commands" "$dir/actual" "$dir/notices" "$dir/log") || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$name: a command did not come back to the prompt"
    sed 's/^/    | /' "$dir/log"
  fi

  # The job notices: the start of the service as job 1 (job control is on),
  # and at most its end, by the kill's prompt (bash does not always tell of
  # a job that "wait" took); no other (a Stopped job, or a service that
  # ended before its kill).  That the kill came back to the prompt at all
  # says that the service ended: "wait" waits for it.
  local got
  got=$(sed -E -e 's/^([0-9]+\t\[1\]) [0-9]+$/\1 PID/' \
    -e 's/^([0-9]+\t\[1\]\+) +Done +(vyservice run).*/\1 Done \2/' "$dir/notices")
  local started ended
  started=$(printf '%s\t[1] PID' "$start")
  ended=$(printf '%s\t[1]+ Done vyservice run' "$kill")
  if [ "$got" == "$started" ] || [ "$got" == "$started"$'\n'"$ended" ]; then
    ok "$name: the service ran as background job 1 and ended at its kill"
  else
    fail "$name: the job notices"
    printf 'expected:\n%s\n(%s)\ngot:\n%s\n' "$started" "$ended" "$(cat "$dir/notices")" |
      sed 's/^/    | /'
  fi
  if grep -q 'Stopped' "$dir/log"; then
    fail "$name: a job stopped: $(grep 'Stopped' "$dir/log" | head -1)"
  else
    ok "$name: no job stopped"
  fi
  if [ "$(grep -c 'ERROR: 11:' "$dir/actual")" -gt "$(grep -c 'ERROR: 11:' "$dir/expected")" ]; then
    fail "$name: the service still held its lock after the kill (message 11)"
  fi
  if diff -u "$dir/expected" "$dir/actual"; then
    ok "$name: the commands print what the README shows"
  else
    fail "$name: the commands print what the README shows"
  fi
}

command -v python3 > /dev/null || { echo "FAIL: python3 is needed"; exit 1; }
walk as-written
walk input-from-terminal 's#^\(vyservice run.*\) < /dev/null\(.*&\)$#\1\2#'

finish
