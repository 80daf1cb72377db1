#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, unpacked into an
# empty root, and used from there.  The command must run through its own run
# path, the library must export its two functions and nothing else, programs
# must build against it with pkg-config and with CMake, and the manual page
# must render and name every option.
#
#   package.sh <build dir> <source dir>
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
build=$(cd "$build" && pwd)
source=$(cd "$source" && pwd)

passed=0
failed=0
ok() { echo "ok:   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
finish() {
  echo "package: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}
# A check that later checks cannot do without.
need() { "$@" || { echo "FAIL: cannot go on"; failed=$((failed + 1)); finish; }; }

for tool in cpack dpkg-deb nm readelf pkg-config cmake man cc c++ bash; do
  command -v "$tool" >/dev/null || { fail "the tool $tool is missing (scripts/deps installs it)"; finish; }
done

tmp=$(mktemp -d /tmp/vysetcnf-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
unset LD_LIBRARY_PATH LD_PRELOAD

# --- the package --------------------------------------------------------------
if (cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1; then
  ok "cpack -G DEB built a package"
else
  cat "$tmp/cpack.log"
  fail "cpack -G DEB failed"
  finish
fi
debs=("$tmp"/out/*.deb)
need test "${#debs[@]}" -eq 1 -a -f "${debs[0]}"
deb=${debs[0]}
echo "      $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vysetcnf ] && ok "the package is named vysetcnf" ||
  fail "package name: $(field Package)"
[[ "$(field Depends)" =~ (^|[ ,])libc6([ ,]|$) ]] && ok "it depends on libc6: $(field Depends)" ||
  fail "Depends does not name libc6: $(field Depends)"
[ -n "$(field Maintainer)" ] && ok "maintainer: $(field Maintainer)" || fail "no maintainer"

root=$tmp/root
need dpkg -x "$deb" "$root"
ok "dpkg -x unpacked it into an empty root"

# Every part a user gets, wherever the library directory is.
find_one() { find "$root" -path "$root$1" \( -type f -o -type l \) | head -n 1; }
bin=$root/usr/bin/vysetcnf
lib=$(find_one "/usr/lib*/libvysetcnfcom.so.1")
pc=$(find_one "/usr/lib*/pkgconfig/vysetcnf.pc")
config=$(find_one "/usr/lib*/cmake/vysetcnf/vysetcnfConfig.cmake")
page=$root/usr/share/man/man1/vysetcnf.1
completion=$root/usr/share/bash-completion/completions/vysetcnf
for part in "$bin" "$lib" "$root/usr/include/vysetcnf.h" "$pc" "$config" \
            "${config%Config.cmake}ConfigVersion.cmake" "$page" "$completion"; do
  [ -n "$part" ] && [ -e "$part" ] && ok "installs ${part#"$root"}" || fail "a part is missing: ${part#"$root"}"
done
# The family libraries and the platform layer are linked in, never installed.
installed_family=$(find "$root" -name 'libvy*' ! -name 'libvysetcnfcom*' | sed "s|^$root||")
[ -z "$installed_family" ] && ok "no family library is installed" ||
  fail "family libraries are installed: $installed_family"
need test -x "$bin" -a -f "$lib"
libdir=$(dirname "$lib")

# --- the command from the unpacked root ---------------------------------------
home=$tmp/home
mkdir -p "$home/vy/etc/group" "$home/kw"
run() { env -u LD_LIBRARY_PATH VY_HOME="$home/vy" KW_HOME="$home/kw" "$bin" "$@"; }

cfg=$home/vy/etc/group/vysystem.cfg
if run -r >"$tmp/r.out" 2>"$tmp/r.err"; then
  ok "vysetcnf -r ran from the unpacked root"
else
  cat "$tmp/r.err"
  fail "vysetcnf -r exited $?"
fi
if [ "$(stat -c %s "$cfg" 2>/dev/null)" = 66236 ] && [ "$(head -c 8 "$cfg")" = VY-CNFIG ]; then
  ok "-r wrote a record of 66236 bytes that begins with VY-CNFIG"
else
  fail "-r did not write the record"
fi
if run -d >"$tmp/d.out" 2>"$tmp/d.err" &&
   [ "$(head -n 1 "$tmp/d.out")" = "Velmora -Configuration file information-" ] &&
   grep -q '^    maximum channel       \[static\] :' "$tmp/d.out"; then
  ok "vysetcnf -d printed the report ($(wc -l <"$tmp/d.out") lines)"
else
  cat "$tmp/d.err"
  fail "vysetcnf -d did not print the report"
fi
[ "$(grep -c '"cmd":"vysetcnf"' "$home/kw/var/cmdhis/cmdhis.log" 2>/dev/null)" = 4 ] &&
  ok "both runs are in the command history" || fail "the command history does not hold both runs"

# --- what the library exports -------------------------------------------------
exported=$(nm -D --defined-only "$lib" | awk 'NF == 3 && $2 != "A" {print $3}' | sort | tr '\n' ' ')
[ "$exported" = "vy_conf_admin@@VYSETCNF_1 vy_conf_reset@@VYSETCNF_1 " ] &&
  ok "libvysetcnfcom exports exactly vy_conf_admin and vy_conf_reset, version VYSETCNF_1" ||
  fail "libvysetcnfcom exports: $exported"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libvysetcnfcom.so.1 ] && ok "its SONAME is $soname" || fail "SONAME: '$soname'"

# Nothing at run time but the C library.
if ! readelf -d "$lib" | grep -q 'libasan'; then
  for f in "$lib" "$bin"; do
    needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [ "$needed" = "libc.so.6 " ] && ok "${f#"$root"} needs only the C library" ||
      fail "${f#"$root"} needs: $needed"
  done
fi
# The test seam is in no installed file.
seams=$( (for f in "$lib" "$bin"; do nm "$f" 2>/dev/null; nm -D "$f"; done) | grep -c 'vyp_fault' || true)
[ "$seams" = 0 ] && ok "no installed file holds the test seam" || fail "the test seam is installed"

# --- programs built against the unpacked tree ---------------------------------
# A library built with the sanitizers needs their run-time in the program too.
sanitize=()
if readelf -d "$lib" | grep -q 'libasan'; then
  sanitize=(-fsanitize=address,undefined)
fi

cat >"$tmp/consumer.c" <<'EOF'
/* Writes a default configuration file with vy_conf_reset. */
#include <vysetcnf.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    conf_control control = {{0}, 1};
    if (argc != 2)
        return 2;
    if (vy_conf_reset(argv[1], &control) != 0) {
        fprintf(stderr, "vy_conf_reset failed\n");
        return 1;
    }
    return 0;
}
EOF
check_written() {
  local what=$1 file=$2
  if [ "$(stat -c %s "$file" 2>/dev/null)" = 66236 ] && [ "$(head -c 8 "$file")" = VY-CNFIG ]; then
    ok "$what: vy_conf_reset wrote 66236 bytes beginning with VY-CNFIG"
  else
    fail "$what: the file vy_conf_reset wrote is wrong or missing"
  fi
}

# pkg-config: the file names /usr; the sysroot puts the unpacked root before it.
export PKG_CONFIG_PATH="$(dirname "$pc")" PKG_CONFIG_SYSROOT_DIR="$root"
pcdir=$(pkg-config --variable=pcfiledir vysetcnf 2>/dev/null)
[ "$pcdir" = "$(dirname "$pc")" ] && ok "pkg-config finds vysetcnf.pc in the unpacked root" ||
  fail "pkg-config finds vysetcnf.pc in '$pcdir'"
cflags=$(pkg-config --cflags vysetcnf)
libs=$(pkg-config --libs vysetcnf)
echo "      cflags: $cflags  libs: $libs"
mkdir -p "$tmp/pc"
# shellcheck disable=SC2086 # the flags are words
if cc "${sanitize[@]}" $cflags -o "$tmp/pc/consumer" "$tmp/consumer.c" $libs \
     -Wl,-rpath,"$libdir" 2>"$tmp/pc.err"; then
  ok "a C program built with the pkg-config flags"
  env -u LD_LIBRARY_PATH "$tmp/pc/consumer" "$tmp/pc/vysystem.cfg" &&
    check_written "pkg-config consumer" "$tmp/pc/vysystem.cfg" ||
    fail "the pkg-config consumer failed"
else
  cat "$tmp/pc.err"
  fail "the pkg-config consumer did not build"
fi
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR

# CMake: find_package(vysetcnf) through CMAKE_PREFIX_PATH.
mkdir -p "$tmp/cm/src"
cp "$tmp/consumer.c" "$tmp/cm/src/consumer.cpp"
cat >"$tmp/cm/src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(consumer CXX)
find_package(vysetcnf 2 QUIET)
if(vysetcnf_FOUND)
  message(FATAL_ERROR "version 2 accepted from a package of version ${vysetcnf_VERSION}")
endif()
find_package(vysetcnf 1 REQUIRED)
message(STATUS "vysetcnf ${vysetcnf_VERSION} in ${vysetcnf_DIR}")
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE vysetcnf::vysetcnfcom)
EOF
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if cmake -S "$tmp/cm/src" -B "$tmp/cm/build" "${generator[@]}" -DCMAKE_PREFIX_PATH="$root/usr" \
     -DCMAKE_CXX_FLAGS="${sanitize[*]}" >"$tmp/cm.log" 2>&1 &&
   cmake --build "$tmp/cm/build" >>"$tmp/cm.log" 2>&1; then
  found=$(sed -n 's/^-- vysetcnf \(.*\) in \(.*\)/\1 \2/p' "$tmp/cm.log")
  [ "${found#* }" = "$(dirname "$config")" ] &&
    ok "find_package(vysetcnf 1) found ${found%% *} in the unpacked root; 2 was refused" ||
    fail "find_package found '$found'"
  ok "a C++ program built against vysetcnf::vysetcnfcom"
  env -u LD_LIBRARY_PATH "$tmp/cm/build/consumer" "$tmp/cm/vysystem.cfg" &&
    check_written "CMake consumer" "$tmp/cm/vysystem.cfg" ||
    fail "the CMake consumer failed"
else
  cat "$tmp/cm.log"
  fail "the CMake consumer did not configure or build"
fi

# --- the manual page ----------------------------------------------------------
if LC_ALL=C MANWIDTH=200 man --warnings -l "$page" >"$tmp/man.txt" 2>"$tmp/man.err" && [ -s "$tmp/man.txt" ]; then
  ok "man -l renders vysetcnf(1) ($(wc -l <"$tmp/man.txt") lines)"
else
  fail "man -l did not render the page"
fi
[ -s "$tmp/man.err" ] && { cat "$tmp/man.err"; fail "the formatter warned"; } ||
  ok "the formatter gave no warning"
col -b <"$tmp/man.txt" >"$tmp/man.plain"
for section in NAME SYNOPSIS DESCRIPTION MODES OPTIONS "EXIT STATUS" ENVIRONMENT FILES DIAGNOSTICS EXAMPLES; do
  grep -qx "$section" "$tmp/man.plain" || fail "the page has no section $section"
done
# The names come from the tables, through the program that documents them.
missing=()
modes=0
options=0
while read -r what name kind; do
  case $what in
    mode)
      modes=$((modes + 1))
      grep -qE "^ +$name( |$)" "$tmp/man.plain" || missing+=("$name") ;;
    option)
      options=$((options + 1))
      grep -qE "^ +$name $kind$" "$tmp/man.plain" || missing+=("$name") ;;
  esac
done < <("$build/bin/optdoc" names -)
[ "$modes" -gt 0 ] && [ "$options" -gt 0 ] || fail "optdoc names listed $modes modes and $options options"
[ ${#missing[@]} -eq 0 ] && ok "the page lists the $modes modes and the $options options" ||
  fail "the page does not list: ${missing[*]}"
for env in VY_HOME KW_HOME VY_MSG_TRACE; do
  grep -qE "^ +$env$" "$tmp/man.plain" || fail "the page does not describe $env"
done

# --- the completion as installed ----------------------------------------------
words=$(bash -c 'source "$1"; COMP_WORDS=(vysetcnf -s -oneway ""); COMP_CWORD=3; _vysetcnf
                 echo "${COMPREPLY[*]}"' _ "$completion" 2>&1)
[ "$words" = "YES Yes Y yes y NO No N no n" ] && ok "the installed completion offers the words after -oneway" ||
  fail "the installed completion offers after -oneway: $words"

finish
