#!/usr/bin/env bash
# What scripts/deps installs, per purpose: the demo asks for what building
# needs and nothing for tests, Windows, packaging, fuzzing or Ansible;
# scripts/test asks for every purpose, each package once.  apt-get,
# dpkg-query and cmake are played by stand-ins that record what they are
# asked (nothing is installed or built), as on a machine that has none of
# the packages.
#   deps.sh <build dir> <source dir>
set -uo pipefail
src="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$src/tests/scripts/lib/checks.bash"
checks_name=deps

fake=$work/bin
mkdir -p "$fake"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query" # nothing is installed
printf '#!/bin/sh\necho "$*" >>"%s/apt-get.log"\n' "$work" >"$fake/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$fake/sudo"
printf '#!/bin/sh\necho "cmake $*" >>"%s/apt-get.log"\nexit 3\n' "$work" >"$fake/cmake" # stops the script
chmod +x "$fake"/*

list() { "$src/scripts/deps" --list "$1" | sort | tr '\n' ' '; }
# What a script asked apt-get to install before its first cmake.
installed_by() {
  rm -f "$work/apt-get.log"
  (cd "$work" && env PATH="$fake:$PATH" VY_HOME="$work/vy" KW_HOME="$work/kw" "$@" </dev/null \
    >/dev/null 2>&1)
  sed -n '/^cmake /q; s/^install -y -qq --no-install-recommends //p' "$work/apt-get.log" |
    tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '
}

build=$(list build)
[ "$build" = "cmake g++ ninja-build " ] && ok "building needs: $build" || fail "building needs: $build"
all=""
for purpose in tests windows packages fuzz ansible; do
  packages=$(list "$purpose")
  [ -n "$packages" ] && ok "$purpose: $packages" || fail "$purpose lists nothing"
  all="$all$packages"
done
all=$(echo "$build$all" | tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')

# What the Ansible checks run with comes with the ansible purpose.
if [ -x "$src/scripts/ansible-sanity" ]; then
  missing=$(comm -23 <("$src/scripts/ansible-sanity" --needs | sort -u) <(list ansible | tr ' ' '\n' | sort -u) |
            tr '\n' ' ')
  [ -z "$missing" ] && ok "the ansible purpose holds what scripts/ansible-sanity needs" ||
    fail "the ansible purpose lacks what scripts/ansible-sanity needs: $missing"
fi

got=$(installed_by "$src/scripts/demo" -d)
[ "$got" = "$build" ] && ok "scripts/demo installs only what building needs" ||
  fail "scripts/demo installs: $got"
got=$(installed_by "$src/scripts/test")
[ "$got" = "$all" ] && ok "scripts/test installs what every purpose needs" ||
  fail "scripts/test installs: $got (every purpose: $all)"
"$src/scripts/deps" nonsense >/dev/null 2>&1
status=$?
[ "$status" = 2 ] && ok "an unknown purpose is refused (exit 2)" || fail "an unknown purpose: exit $status"
finish
