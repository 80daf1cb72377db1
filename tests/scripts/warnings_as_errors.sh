#!/usr/bin/env bash
# Warnings are errors in the developers' presets, not for whoever builds the
# source: a plain configure (no preset) compiles nothing with -Werror, the
# default preset compiles everything with it.  Configures only, each into a
# folder of its own (the preset's binaryDir overridden), and builds nothing.
#   warnings_as_errors.sh <build dir> <source dir>
set -uo pipefail
src="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

. "$src/tests/scripts/lib/checks.bash"

# with_werror DIR: "<with -Werror> <compile commands>" of a configured folder
# ("0 0" without its compile_commands.json).
with_werror() {
  python3 - "$1/compile_commands.json" <<'PY'
import json, os, sys
commands = json.load(open(sys.argv[1])) if os.path.exists(sys.argv[1]) else []
print(sum("-Werror" in c.get("command", " ".join(c.get("arguments", []))) for c in commands),
      len(commands))
PY
}

if ! cmake -S "$src" -B "$work/plain" > "$work/plain.log" 2>&1; then
  fail "a plain configure"
  sed 's/^/    | /' "$work/plain.log"
else
  read -r werror all < <(with_werror "$work/plain")
  if [ "$all" -gt 0 ] && [ "$werror" -eq 0 ] && ! grep -rqs -- -Werror "$work/plain" &&
    ! grep -q '^CMAKE_COMPILE_WARNING_AS_ERROR:BOOL=ON' "$work/plain/CMakeCache.txt"; then
    ok "a plain configure: none of its $all compile commands, nor any file it wrote, has -Werror"
  else
    fail "a plain configure: $werror of $all compile commands have -Werror"
  fi
fi

if ! cmake --preset default -S "$src" -B "$work/preset" > "$work/preset.log" 2>&1; then
  fail "a configure with the default preset"
  sed 's/^/    | /' "$work/preset.log"
else
  read -r werror all < <(with_werror "$work/preset")
  if [ "$all" -gt 0 ] && [ "$werror" -eq "$all" ]; then
    ok "the default preset: all $all compile commands have -Werror"
  else
    fail "the default preset: $werror of $all compile commands have -Werror"
  fi
fi

finish
