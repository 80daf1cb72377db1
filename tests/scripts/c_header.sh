#!/usr/bin/env bash
# vysetcnf.h as a C programmer meets it in the build tree: a C program that
# tests the interface version with its macros and calls the library (a reset,
# then -d with argv[argc] NULL and no control record) builds with every
# warning an error and links to the built libvysetcnfcom; it prints the same
# report as the command and writes the command history, as the header says a
# NULL control does.  The version in the header is the library's file
# version.
#   c_header.sh <build dir> <source dir>
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

. "$src/tests/scripts/lib/checks.bash"

cat > "$work/consumer.c" <<'EOF'
#include <vysetcnf.h>

#include <stdio.h>

#if !defined(VYSETCNF_VERSION) || VYSETCNF_VERSION < VYSETCNF_VERSION_OF(1, 0, 0)
#error "vysetcnf.h 1.0.0 or later is needed"
#endif
#if VYSETCNF_VERSION_OF(VYSETCNF_VERSION_MAJOR + 1, 0, 0) <= VYSETCNF_VERSION || \
    VYSETCNF_VERSION_OF(1, 0, 0) >= VYSETCNF_VERSION_OF(1, 0, 1) || \
    VYSETCNF_VERSION_OF(1, 0, 99) >= VYSETCNF_VERSION_OF(1, 1, 0)
#error "the versions do not compare in order"
#endif

/* consumer FILE: writes a default configuration to FILE, then shows it. */
int main(int argc, char **argv)
{
    char name[] = "vysetcnf", display[] = "-d";
    char *args[] = {name, display, NULL};

    if (argc != 2) {
        fprintf(stderr, "usage: consumer FILE\n");
        return 2;
    }
    if (vy_conf_reset(argv[1], NULL) != 0)
        return 3;
    if (vy_conf_admin(2, args, NULL) != 0)
        return 4;
    if (fflush(stdout) != 0)
        return 5;
    fprintf(stderr, "interface %d.%d.%d\n", VYSETCNF_VERSION_MAJOR, VYSETCNF_VERSION_MINOR,
            VYSETCNF_VERSION_PATCH);
    return 0;
}
EOF

# The library's folder in the build tree: lib/, or lib/<multiarch>/ where the
# build names the installed folder so (a Debian package build).
libdir=$(dirname "$(find "$build/lib" -maxdepth 2 -name libvysetcnfcom.so -print -quit)")

# A library built with the sanitizers needs their runtime first in the
# program that loads it.
sanitize=()
if readelf -d "$libdir/libvysetcnfcom.so" | grep -q 'NEEDED.*libasan'; then
  sanitize=(-fsanitize=address,undefined)
fi
if cc -std=c99 -pedantic -Wall -Wextra -Werror "${sanitize[@]}" -I"$src/include" "$work/consumer.c" \
  -L"$libdir" -lvysetcnfcom -Wl,-rpath,"$libdir" -o "$work/consumer" 2> "$work/cc.err"; then
  ok "a C program builds against vysetcnf.h with -Wall -Wextra -Werror -pedantic and links"
else
  fail "a C program builds against vysetcnf.h"
  sed 's/^/    | /' "$work/cc.err"
  finish
fi

mkdir -p "$work/vy/etc/group" "$work/kw"
export VY_HOME="$work/vy" KW_HOME="$work/kw"
unset VY_MSG_TRACE
status=0
"$work/consumer" "$VY_HOME/etc/group/vysystem.cfg" > "$work/out" 2> "$work/err" || status=$?
if [ "$status" -eq 0 ] && [ "$(wc -l < "$work/err")" -eq 1 ]; then
  ok "the reset and -d succeed, with no message"
else
  fail "the program ended with $status"
  sed 's/^/    | /' "$work/err"
fi

# A NULL control writes the history: the two records of the -d run; the
# reset writes none.
history="$KW_HOME/var/cmdhis/cmdhis.log"
if [ -f "$history" ] && [ "$(wc -l < "$history")" -eq 2 ] &&
  grep -q '"argv":\["vysetcnf","-d"\]' "$history" && grep -q '"rtn":0' "$history"; then
  ok "with no control record the history is written"
else
  fail "the history: $(cat "$history" 2> /dev/null)"
fi

# The same report as the command's, on the same file.
"$build/bin/vysetcnf" -d > "$work/command.out" 2>&1
if [ -s "$work/out" ] && cmp -s "$work/out" "$work/command.out"; then
  ok "it prints the report as the command does ($(wc -l < "$work/out") lines)"
else
  fail "its report differs from the command's"
  diff -u "$work/command.out" "$work/out" | head -20
fi

# The interface version is the library's: its file is
# libvysetcnfcom.so.MAJOR.MINOR.PATCH, its soname libvysetcnfcom.so.MAJOR.
version=$(sed -n 's/^interface //p' "$work/err")
real=$(basename "$(readlink -f "$libdir/libvysetcnfcom.so")")
soname=$(readelf -d "$libdir/libvysetcnfcom.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ -n "$version" ] && [ "$real" == "libvysetcnfcom.so.$version" ] &&
  [ "$soname" == "libvysetcnfcom.so.${version%%.*}" ]; then
  ok "the header's version $version is the library's ($real, soname $soname)"
else
  fail "the header's version ${version:-?} against the library $real, soname $soname"
fi
finish
