#!/usr/bin/env bash
# The Debian packages as a user gets them.  The git-tracked files of the
# source tree are copied to a scratch folder and built there, as a packager
# would, with dpkg-buildpackage; lintian must find no error and no warning.
# Each package must hold what it should and nothing else; installed with
# dpkg into an empty root, the command must run, the library must export its
# two functions and nothing else, programs must build against it with
# pkg-config and with CMake, the manual pages must render without a warning
# and the completions must load; the Ansible collection must be where
# ansible-core looks, as ansible-galaxy installs it, and ansible-doc must
# find its modules there; removed again, they must leave nothing.
#
#   package.sh <build dir> <source dir>
#
# The packages do not depend on the build directory (only the mode and
# option names are read from its optdoc), so the presets share them: they
# are kept in <source dir>/build/package-cache under a hash of the tracked
# files and of the build tools' versions, and built again only when one of
# these changes.  VYSETCNF_PACKAGE_CACHE names another folder; "none" keeps
# nothing.
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
build=$(cd "$build" && pwd)
source=$(cd "$source" && pwd)

checks_name=package
. "$source/tests/scripts/lib/checks.bash"
check() { # check DESCRIPTION COMMAND...: ok when the command succeeds
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
# A check that later checks cannot do without.
need() { "$@" || { echo "FAIL: cannot go on"; failed=$((failed + 1)); finish; }; }

export PATH=$PATH:/usr/sbin:/sbin LC_ALL=C
for tool in git tar dpkg-buildpackage dpkg-source dpkg-architecture dpkg-parsechangelog \
            dpkg-shlibdeps lintian dpkg dpkg-deb nm readelf pkg-config cmake man cc bash zsh fish \
            ansible-doc ansible-galaxy python3; do
  command -v "$tool" >/dev/null || { fail "the tool $tool is missing (scripts/deps installs it)"; finish; }
done
[ -e /usr/share/bash-completion/bash_completion ] ||
  { fail "bash-completion is missing (scripts/deps installs it)"; finish; }
# dpkg installs into the scratch root as root, or under fakeroot.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || { fail "not root, and fakeroot is missing"; finish; }
  as_root=(fakeroot)
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vysetcnf-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
unset LD_LIBRARY_PATH LD_PRELOAD
# The package build takes its flags from dpkg-buildflags and debian/rules
# alone, whatever the caller's environment holds.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS MFLAGS MAKELEVEL
for var in $(compgen -e | grep '^DEB_'); do unset "$var"; done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
need git -C "$source" rev-parse --is-inside-work-tree >/dev/null
need test -f "$source/debian/changelog"
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
upstream=${version%-*}
# The library's interface version, whose major number is in the soname and
# in the library package's name.
abi() { sed -n "s/^#define VYSETCNF_VERSION_$1 \([0-9]*\)$/\1/p" "$source/include/vysetcnf.h"; }
abi_major=$(abi MAJOR)
abi_full=$abi_major.$(abi MINOR).$(abi PATCH)
libpkg=libvysetcnfcom$abi_major
devpkg=libvysetcnfcom-dev
cmdpkg=vysetcnf
anspkg=vysetcnf-ansible
echo "      version $version, library $abi_full, $multiarch"

# --- the packages: built from the tracked files, or taken from the cache ----
# Tracked files that a change in progress deleted are left out.
mapfile -d '' tracked < <(git -C "$source" ls-files -z)
files=()
for f in "${tracked[@]}"; do
  [ -e "$source/$f" ] || [ -L "$source/$f" ] && files+=("$f")
done
key=$( {
  (cd "$source" && printf '%s\0' "${files[@]}" | xargs -0 stat -c '%A %n' &&
                   printf '%s\0' "${files[@]}" | xargs -0 sha256sum --)
  dpkg-query -W -f='${Package} ${Version}\n' debhelper dpkg-dev lintian cmake ninja-build g++ \
    ansible-core 2>&1
  echo "$arch"
} | sha256sum | cut -c1-16)

cache=${VYSETCNF_PACKAGE_CACHE:-$source/build/package-cache}
out=$tmp/out
# Taken out of the cache at once: another run may replace it meanwhile.
if [ "$cache" != none ] && [ -f "$cache/$key/done" ] && cp -a "$cache/$key" "$out" 2>/dev/null; then
  ok "the packages of this source tree were built before: $cache/$key"
else
  work=$tmp/work
  tree=$work/vysetcnf-$upstream
  mkdir -p "$tree"
  (cd "$source" && printf '%s\0' "${files[@]}" | tar --null -T - -cf -) | tar -xf - -C "$tree"
  need test "${PIPESTATUS[0]}${PIPESTATUS[1]}" = 00
  # The upstream tarball (all but debian/) and the source package, which
  # lintian checks too; then the binary packages.
  need tar -C "$work" --exclude="vysetcnf-$upstream/debian" -cJf "$work/vysetcnf_$upstream.orig.tar.xz" \
    "vysetcnf-$upstream"
  start=$SECONDS
  if (cd "$work" && dpkg-source -b "vysetcnf-$upstream") >"$work/source.log" 2>&1 &&
     (cd "$tree" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
    ok "dpkg-buildpackage -us -uc -b, as the README prints it, built the packages in $((SECONDS - start)) s"
  else
    tail -n 60 "$work/source.log" "$work/build.log"
    fail "the packages did not build"
    finish
  fi
  # lintian: every tag that it shows, errors and warnings failing the run.
  lintian --pedantic --display-info --display-experimental --fail-on error,warning \
    "$work"/*.changes "$work"/*.dsc >"$work/lintian.log" 2>&1
  echo $? >"$work/lintian.rc"
  mkdir -p "$out"
  mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work"/*.dsc "$work"/*.tar.* \
     "$work/build.log" "$work/lintian.log" "$work/lintian.rc" "$out/"
  if [ "$cache" != none ] && mkdir -p "$cache" 2>/dev/null; then
    # Into place whole, or not at all; older entries go.
    staged=$(mktemp -d "$cache/.new.XXXXXX") && cp -a "$out/." "$staged/" && touch "$staged/done" &&
      find "$cache" -mindepth 1 -maxdepth 1 ! -name "$key" ! -name "$(basename "$staged")" \
        -exec rm -rf {} + &&
      { mv -T "$staged" "$cache/$key" 2>/dev/null || rm -rf "$staged"; }
  fi
fi
# The build ran the project's tests, and nocheck leaves them out.
tested=$(grep -Ec '^[0-9]+% tests passed, 0 tests failed out of [0-9]+$' "$out/build.log")
[ "$tested" = 1 ] && ok "the package build ran the tests: $(grep -E '% tests passed' "$out/build.log")" ||
  fail "the package build ran no tests, or some failed"
nocheck=$(cd "$source" && DEB_BUILD_OPTIONS=nocheck make -s -n -f debian/rules override_dh_auto_test 2>&1)
[[ "$nocheck" != *ctest* && "$nocheck" != *dh\ * ]] && ok "with DEB_BUILD_OPTIONS=nocheck, dh_auto_test runs no test" ||
  fail "with nocheck, dh_auto_test would run: $nocheck"
deb() {
  if [ "$1" = "$anspkg" ]; then echo "$out/${1}_${version}_all.deb"; else echo "$out/${1}_${version}_$arch.deb"; fi
}
for p in "$libpkg" "$devpkg" "$cmdpkg" "$anspkg" "$libpkg-dbgsym" "$cmdpkg-dbgsym"; do
  need test -f "$(deb "$p")"
done
ok "built $libpkg, $devpkg and $cmdpkg, with the debug symbols of the library and the command, and $anspkg"

grep -v 'running with root privileges' "$out/lintian.log" | sed 's/^/      lintian: /'
[ "$(cat "$out/lintian.rc")" = 0 ] && ok "lintian --fail-on error,warning passes the packages and the source" ||
  fail "lintian found errors or warnings (exit $(cat "$out/lintian.rc"))"
# Overrides silence a tag: only the one the README explains is allowed, and
# in the collection's package the #! line of its modules, which Ansible
# replaces before a module runs (debian/vysetcnf-ansible.lintian-overrides
# says why).
ansible_modules="usr/share/ansible/collections/ansible_collections/vysetcnf/config/plugins/modules/*.py"
for f in "$source"/debian/*.lintian-overrides "$source"/debian/source/lintian-overrides; do
  [ -e "$f" ] || continue
  allowed=$'initial-upload-closes-no-bugs'
  [ "$(basename "$f")" = "$anspkg.lintian-overrides" ] &&
    allowed+=$'\n'"unusual-interpreter /usr/bin/python [$ansible_modules]"
  overrides=$(grep -v -e '^#' -e '^$' "$f" | sort -u)
  extra=$(comm -23 <(echo "$overrides") <(echo "$allowed" | sort -u))
  [ -z "$extra" ] && ok "lintian overrides in debian/$(basename "$f"): $(echo "$overrides" | tr '\n' ' ')" ||
    fail "debian/$(basename "$f") overrides other tags: $extra"
done

# --- what each package holds --------------------------------------------------
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
expected() {
  local p=$1
  shift
  printf '%s\n' "$@" usr/share/doc/"$p"/changelog.Debian.gz usr/share/doc/"$p"/copyright \
    usr/share/lintian/overrides/"$p" | sort
}
L=usr/lib/$multiarch
declare -A want
want[$libpkg]=$(expected "$libpkg" "$L/libvysetcnfcom.so.$abi_major" "$L/libvysetcnfcom.so.$abi_full")
want[$devpkg]=$(expected "$devpkg" usr/include/vysetcnf.h "$L/libvysetcnfcom.so" \
  "$L/pkgconfig/vysetcnf.pc" "$L/pkgconfig/vysetcnfcom.pc" "$L/cmake/vysetcnf/vysetcnfConfig.cmake" \
  "$L/cmake/vysetcnf/vysetcnfConfigVersion.cmake" \
  usr/share/man/man3/vy_conf_admin.3.gz usr/share/man/man3/vy_conf_reset.3.gz)
want[$cmdpkg]=$(expected "$cmdpkg" usr/bin/vysetcnf usr/share/man/man1/vysetcnf.1.gz \
  usr/share/bash-completion/completions/vysetcnf usr/share/zsh/vendor-completions/_vysetcnf \
  usr/share/fish/vendor_completions.d/vysetcnf.fish \
  usr/bin/vygetcnf usr/share/man/man1/vygetcnf.1.gz \
  usr/share/bash-completion/completions/vygetcnf usr/share/zsh/vendor-completions/_vygetcnf \
  usr/share/fish/vendor_completions.d/vygetcnf.fish)
# The collection as ansible-galaxy installs it: its manifest and its list of
# files with their checksums, its README, and the tracked files of its meta/
# and plugins/; not galaxy.yml, nor its tests.
C=usr/share/ansible/collections/ansible_collections/vysetcnf/config
collection=ansible/ansible_collections/vysetcnf/config
mapfile -t collection_files < <(printf '%s\n' "${files[@]}" | sed -n "s|^$collection/\(meta/.*\)|$C/\1|p; s|^$collection/\(plugins/.*\)|$C/\1|p")
want[$anspkg]=$(expected "$anspkg" "$C/MANIFEST.json" "$C/FILES.json" "$C/README.md" "${collection_files[@]}")
for p in "$libpkg" "$devpkg" "$cmdpkg" "$anspkg"; do
  got=$(contents "$(deb "$p")")
  if [ "$got" = "${want[$p]}" ]; then
    ok "$p holds $(echo "$got" | grep -v -e share/doc/ -e share/lintian/ | tr '\n' ' ')"
  else
    diff <(echo "${want[$p]}") <(echo "$got") | sed -n 's/^[<>]/     &/p'
    fail "$p does not hold what it should (<: missing, >: extra)"
  fi
done
all=$(for p in "$libpkg" "$devpkg" "$cmdpkg" "$anspkg" "$libpkg-dbgsym" "$cmdpkg-dbgsym"; do contents "$(deb "$p")"; done)
strays=$(echo "$all" | grep -E -e vyservice -e '(^|/)libvy[^/]*\.(so|a)(\.|$)' |
         grep -v '/libvysetcnfcom\.so' || true)
[ -z "$strays" ] && ok "no package holds vyservice or a family library" ||
  fail "the packages hold: $strays"

# The fields the packages are installed by.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
[ "$(field "$libpkg" Section)/$(field "$libpkg" Multi-Arch)" = libs/same ] &&
  ok "$libpkg is in section libs, Multi-Arch: same" ||
  fail "$libpkg: section $(field "$libpkg" Section), Multi-Arch $(field "$libpkg" Multi-Arch)"
[ "$(field "$devpkg" Depends)" = "$libpkg (= $version)" ] &&
  ok "$devpkg depends on $libpkg (= $version) alone" || fail "$devpkg depends on: $(field "$devpkg" Depends)"
for p in "$libpkg" "$cmdpkg"; do
  [[ "$(field "$p" Depends)" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] && ok "$p depends on $(field "$p" Depends) alone" ||
    fail "$p depends on: $(field "$p" Depends)"
done
[[ "$(field "$cmdpkg" Description)" == *vygetcnf* ]] && ok "$cmdpkg's description names vygetcnf, which it ships" ||
  fail "$cmdpkg's description does not name vygetcnf"
[ -n "$(field "$cmdpkg" Maintainer)" ] && ok "maintainer: $(field "$cmdpkg" Maintainer)" || fail "no maintainer"
# The collection: for any architecture, beside the command in admin; it
# drives the command of its own version or a later one (on the node it is
# installed on, the first node of many a fleet) and works with ansible-core.
ans_fields="$(field "$anspkg" Architecture)/$(field "$anspkg" Section)/$(field "$anspkg" Depends)"
[ "$ans_fields" = "all/admin/$cmdpkg (>= $version)" ] &&
  ok "$anspkg is for any architecture, in section admin, and depends on $cmdpkg (>= $version)" ||
  fail "$anspkg: architecture/section/depends $ans_fields"
[ "$(field "$anspkg" Recommends)" = ansible-core ] && ok "$anspkg recommends ansible-core" ||
  fail "$anspkg recommends '$(field "$anspkg" Recommends)'"
description=$(field "$anspkg" Description)
[[ "$description" == *vysetcnf.config.settings\ * && "$description" == *vysetcnf.config.settings_info\ * ]] &&
  ok "$anspkg's description names both modules" || fail "$anspkg's description does not name both modules"
control() { dpkg-deb --ctrl-tarfile "$(deb "$libpkg")" | tar -xOf - "./$1" 2>/dev/null; }
[ "$(control triggers | grep -v '^#')" = "activate-noawait ldconfig" ] &&
  ok "$libpkg triggers ldconfig" || fail "$libpkg has no ldconfig trigger"
[ "$(control shlibs)" = "libvysetcnfcom $abi_major $libpkg (>= $upstream)" ] &&
  ok "its shlibs file asks for $libpkg (>= $upstream)" || fail "its shlibs file: $(control shlibs)"
symbols=$(control symbols | sed -n 's/^ \([^ ]*\) .*/\1/p' | sort | tr '\n' ' ')
[ "$symbols" = "VYSETCNF_1@VYSETCNF_1 vy_conf_admin@VYSETCNF_1 vy_conf_reset@VYSETCNF_1 " ] &&
  ok "its symbols file lists the two functions of VYSETCNF_1" || fail "its symbols file lists: $symbols"

# --- installed into an empty root ---------------------------------------------
# A dpkg database of its own, which knows the host's C library as installed,
# so that dpkg checks every other dependency as on a real system.
root=$tmp/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/available"
dpkg-query -W -f='Package: ${Package}\nStatus: install ok installed\nPriority: ${Priority}\nArchitecture: ${Architecture}\nMulti-Arch: ${Multi-Arch}\nMaintainer: ${Maintainer}\nVersion: ${Version}\nDescription: ${binary:Summary}\n\n' \
  "libc6:$arch" >"$admin/status"
dpkg_root() { "${as_root[@]}" dpkg --root="$root" --log="$tmp/dpkg.log" --force-not-root \
                --path-include='*' "$@"; }
# The library first: dpkg configures in the order given.
if dpkg_root -i "$(deb "$libpkg")" >"$tmp/dpkg.out" 2>&1 &&
   dpkg_root -i "$(deb "$devpkg")" "$(deb "$cmdpkg")" "$(deb "$anspkg")" >>"$tmp/dpkg.out" 2>&1; then
  ok "dpkg --root installed the four packages, every dependency met"
else
  cat "$tmp/dpkg.out"
  fail "dpkg --root did not install the packages"
  finish
fi
installed=$(dpkg-query --admindir="$admin" -W -f='${Package} ${db:Status-Abbrev}\n' | sort | tr '\n' ' ')
want_installed=$(printf '%s ii \n' libc6 "$libpkg" "$devpkg" "$cmdpkg" "$anspkg" | sort | tr '\n' ' ')
[ "$installed" = "$want_installed" ] && ok "dpkg lists them as installed" || fail "dpkg lists: $installed"

bin=$root/usr/bin/vysetcnf
libdir=$root/$L
lib=$libdir/libvysetcnfcom.so.$abi_major
pc=$libdir/pkgconfig/vysetcnf.pc
config=$libdir/cmake/vysetcnf/vysetcnfConfig.cmake
need test -x "$bin" -a -f "$lib"

# --- the command from the root ------------------------------------------------
home=$tmp/home
mkdir -p "$home/vy/etc/group" "$home/kw"
run() { env -u LD_LIBRARY_PATH VY_HOME="$home/vy" KW_HOME="$home/kw" "$bin" "$@"; }
cfg=$home/vy/etc/group/vysystem.cfg
if run -r >"$tmp/r.out" 2>"$tmp/r.err"; then
  ok "vysetcnf -r ran from the root"
else
  cat "$tmp/r.err"
  fail "vysetcnf -r failed"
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

# --- the binaries -------------------------------------------------------------
exported=$(nm -D --defined-only "$lib" | awk 'NF == 3 && $2 != "A" {print $3}' | sort | tr '\n' ' ')
[ "$exported" = "vy_conf_admin@@VYSETCNF_1 vy_conf_reset@@VYSETCNF_1 " ] &&
  ok "libvysetcnfcom exports exactly vy_conf_admin and vy_conf_reset, version VYSETCNF_1" ||
  fail "libvysetcnfcom exports: $exported"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libvysetcnfcom.so.$abi_major" ] && ok "its SONAME is $soname" || fail "SONAME: '$soname'"

# The debug symbols of the library and of the command, unpacked beside.
dbg=$tmp/dbg
for p in "$libpkg-dbgsym" "$cmdpkg-dbgsym"; do need dpkg-deb -x "$(deb "$p")" "$dbg"; done
# (Whole outputs are matched, never piped into grep -q, which would end
# readelf early and fail the pipe.)
for f in "$lib" "$bin"; do
  name=${f#"$root"}
  dynamic=$(readelf -dW "$f")
  needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | tr '\n' ' ')
  [ "$needed" = "libc.so.6 " ] && ok "$name needs only the C library" || fail "$name needs: $needed"
  runpath=$(grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic")
  [ -z "$runpath" ] && ok "$name has no run path" || fail "$name has a run path: $runpath"
  # Stripped, its symbols in the -dbgsym package under its build ID.
  id=$(readelf -n "$f" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  debug=$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  sections=$(readelf -SW "$f")
  debug_sections=$(readelf -SW "$debug" 2>/dev/null)
  if [ -n "$id" ] && ! grep -q -e '\.symtab' -e '\.debug_info' <<<"$sections" &&
     grep -q '\.debug_info' <<<"$debug_sections" && grep -q '\.symtab' <<<"$debug_sections"; then
    ok "$name is stripped; its debug symbols are in the -dbgsym package"
  else
    fail "$name: not stripped, or its debug symbols are not in the -dbgsym package (build ID '$id')"
  fi
  # Hardened: read-only relocations bound at load, no executable stack.
  headers=$(readelf -lW "$f")
  if grep -q GNU_RELRO <<<"$headers" && grep -q -E '\((BIND_NOW|FLAGS)\).*NOW' <<<"$dynamic" &&
     awk '$1 == "GNU_STACK" {seen = 1; if ($7 ~ /E/) bad = 1} END {exit bad || !seen}' <<<"$headers"; then
    ok "$name has full RELRO, binds now and has no executable stack"
  else
    fail "$name is not hardened (RELRO, BIND_NOW, stack)"
  fi
done
[[ "$(readelf -h "$bin")" =~ Type:\ *DYN ]] && [[ "$(readelf -d "$bin")" =~ FLAGS_1.*PIE ]] &&
  ok "the command is a position-independent executable" || fail "the command is not PIE"

# The test seam is in no installed file, nor in the debug symbols.
seams=$( { grep -r -o -h -a 'vyp_fault[A-Za-z_]*' "$root/usr" "$dbg"
           for f in "$lib" "$bin"; do nm -D "$f"; done
           find "$dbg" -name '*.debug' -exec nm {} + ; } 2>/dev/null | grep -c 'vyp_fault')
[ "$seams" = 0 ] && ok "no installed file holds the test seam" || fail "the test seam is installed"

# --- programs built against the root ------------------------------------------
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

# pkg-config: the file finds its prefix from where it lies, so the root
# needs no sysroot; the library's name finds the same flags.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pcdir=$(pkg-config --variable=pcfiledir vysetcnf 2>/dev/null)
[ "$pcdir" = "$(dirname "$pc")" ] && ok "pkg-config finds vysetcnf.pc in the root" ||
  fail "pkg-config finds vysetcnf.pc in '$pcdir'"
cflags=$(pkg-config --cflags vysetcnf)
libs=$(pkg-config --libs vysetcnf)
# shellcheck disable=SC2046,SC2086 # compared as words
[ "$(echo $(pkg-config --cflags --libs vysetcnfcom))" = "$(echo $cflags $libs)" ] &&
  ok "pkg-config vysetcnfcom gives the same flags" ||
  fail "pkg-config vysetcnfcom gives: $(pkg-config --cflags --libs vysetcnfcom 2>&1)"
[ "$(cd "$(dirname "$(pkg-config --variable=includedir vysetcnf)")" && pwd -P)" = "$(cd "$root/usr" && pwd -P)" ] &&
  ok "its include folder is the root's usr/include" ||
  fail "its include folder: $(pkg-config --variable=includedir vysetcnf)"
echo "      cflags: $cflags  libs: $libs"
consumer=$tmp/shl/debian/consumer/usr/bin/consumer
mkdir -p "$(dirname "$consumer")"
# shellcheck disable=SC2086 # the flags are words
if cc $cflags -o "$consumer" "$tmp/consumer.c" $libs -Wl,-rpath,"$libdir" 2>"$tmp/pc.err"; then
  ok "a C program built with the pkg-config flags"
  env -u LD_LIBRARY_PATH "$consumer" "$tmp/pc.cfg" &&
    check_written "pkg-config consumer" "$tmp/pc.cfg" || fail "the pkg-config consumer failed"
  # What a package of that program would depend on, from the symbols file.
  mkdir -p "$tmp/shl/debian/$libpkg"
  printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' >"$tmp/shl/debian/control"
  dpkg-deb -R "$(deb "$libpkg")" "$tmp/shl/debian/$libpkg"
  deps=$(cd "$tmp/shl" && dpkg-shlibdeps -O -l"debian/$libpkg/$L" debian/consumer/usr/bin/consumer 2>&1)
  [[ "$deps" == *"$libpkg (>= $upstream)"* ]] &&
    ok "a package of it would depend on $libpkg (>= $upstream)" || fail "dpkg-shlibdeps: $deps"
else
  cat "$tmp/pc.err"
  fail "the pkg-config consumer did not build"
fi
unset PKG_CONFIG_PATH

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
     -DCMAKE_BUILD_RPATH="$libdir" >"$tmp/cm.log" 2>&1 &&
   cmake --build "$tmp/cm/build" >>"$tmp/cm.log" 2>&1; then
  found=$(sed -n 's/^-- vysetcnf \(.*\) in \(.*\)/\1 \2/p' "$tmp/cm.log")
  [ "${found#* }" = "$(dirname "$config")" ] &&
    ok "find_package(vysetcnf 1) found ${found%% *} in the root; 2 was refused" ||
    fail "find_package found '$found'"
  ok "a C++ program built against vysetcnf::vysetcnfcom"
  env -u LD_LIBRARY_PATH "$tmp/cm/build/consumer" "$tmp/cm.cfg" &&
    check_written "CMake consumer" "$tmp/cm.cfg" || fail "the CMake consumer failed"
else
  cat "$tmp/cm.log"
  fail "the CMake consumer did not configure or build"
fi

# --- the manual pages, compressed as installed --------------------------------
render() { # render PAGE OUT: no warning, some text
  LC_ALL=C MANWIDTH=200 man --warnings -l "$1" >"$2" 2>"$2.err" && [ -s "$2" ] && ! [ -s "$2.err" ]
}
for page in usr/share/man/man1/vysetcnf.1.gz usr/share/man/man1/vygetcnf.1.gz \
            usr/share/man/man3/vy_conf_admin.3.gz usr/share/man/man3/vy_conf_reset.3.gz; do
  out_txt=$tmp/$(basename "$page").txt
  if render "$root/$page" "$out_txt"; then
    ok "man --warnings renders /$page ($(wc -l <"$out_txt") lines) without a warning"
  else
    cat "$out_txt.err"
    fail "man --warnings -l /$page failed or warned"
  fi
done
cmp -s "$tmp/vy_conf_admin.3.gz.txt" "$tmp/vy_conf_reset.3.gz.txt" &&
  ok "vy_conf_reset(3) is the page of vy_conf_admin(3)" || fail "vy_conf_reset(3) is not vy_conf_admin(3)"
grep -q vy_conf_reset "$tmp/vy_conf_admin.3.gz.txt" || fail "vy_conf_admin(3) does not describe vy_conf_reset"
col -b <"$tmp/vysetcnf.1.gz.txt" >"$tmp/man.plain"
for section in NAME SYNOPSIS DESCRIPTION MODES OPTIONS "EXIT STATUS" ENVIRONMENT FILES DIAGNOSTICS EXAMPLES; do
  grep -qx "$section" "$tmp/man.plain" || fail "vysetcnf(1) has no section $section"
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
[ ${#missing[@]} -eq 0 ] && ok "vysetcnf(1) lists the $modes modes and the $options options" ||
  fail "vysetcnf(1) does not list: ${missing[*]}"
for env in VY_HOME KW_HOME VY_MSG_TRACE; do
  grep -qE "^ +$env$" "$tmp/man.plain" || fail "vysetcnf(1) does not describe $env"
done

# --- the completions as installed ---------------------------------------------
# bash, on bash-completion's helpers, as a shell that completes would have it.
words=$(bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  COMP_LINE="vysetcnf -s -oneway " COMP_POINT=20
  COMP_WORDS=(vysetcnf -s -oneway "") COMP_CWORD=3
  _vysetcnf vysetcnf "" -oneway
  echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/vysetcnf" 2>&1)
[ "$words" = "yes no" ] && ok "the installed bash completion offers 'yes no' after vysetcnf -s -oneway" ||
  fail "the installed bash completion offers after -oneway: '$words'"
for cmd in vysetcnf vygetcnf; do
  check "the installed zsh completion of $cmd parses" zsh -n "$root/usr/share/zsh/vendor-completions/_$cmd"
  check "the installed fish completion of $cmd parses" \
    fish --no-execute "$root/usr/share/fish/vendor_completions.d/$cmd.fish"
done

# --- the Ansible collection as installed ----------------------------------------
# /usr/share/ansible/collections is in ansible-core's default collection
# path: a controller finds the collection there with no configuration.
# Here the root's copy of that folder stands for it; Ansible keeps its files
# in the scratch folder, and runs in a UTF-8 locale only.
collections=$root/usr/share/ansible/collections
installed=$collections/ansible_collections/vysetcnf/config
ansible_defaults=(env -u ANSIBLE_CONFIG -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_COLLECTIONS_PATHS
                  -u ANSIBLE_COLLECTIONS_SCAN_SYS_PATH HOME="$tmp/ansible-home"
                  ANSIBLE_HOME="$tmp/ansible-home/.ansible" ANSIBLE_NOCOLOR=1 LC_ALL=C.UTF-8)
ansible_env=("${ansible_defaults[@]}" ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false)
mkdir -p "$tmp/ansible-home"
default_paths=$("${ansible_defaults[@]}" ansible-config dump 2>/dev/null |
                sed -n 's/^COLLECTIONS_PATHS(default) = //p')
[[ "$default_paths" == *"'/usr/share/ansible/collections'"* ]] &&
  ok "ansible-core looks in /usr/share/ansible/collections by default: $default_paths" ||
  fail "ansible-core's default collection path is $default_paths"
for module in settings settings_info; do
  name=vysetcnf.config.$module
  # The module's documentation, from the root's file and no other.
  if "${ansible_env[@]}" ansible-doc -t module --json "$name" >"$tmp/$module.json" 2>"$tmp/$module.err" &&
     from=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))[sys.argv[2]]["doc"]
print(d["filename"] if d.get("short_description") else "")' "$tmp/$module.json" "$name") &&
     [ "$from" = "$installed/plugins/modules/$module.py" ]; then
    ok "ansible-doc -t module $name finds it in the root: $(python3 -c '
import json, sys
print(json.load(open(sys.argv[1]))[sys.argv[2]]["doc"]["short_description"])' "$tmp/$module.json" "$name")"
  else
    cat "$tmp/$module.err"
    fail "ansible-doc -t module $name does not find it in the root (from '${from:-}')"
  fi
done
if "${ansible_env[@]}" ansible-galaxy collection verify --offline vysetcnf.config >"$tmp/verify.log" 2>&1; then
  ok "ansible-galaxy collection verify --offline: each installed file has the checksum of its manifest"
else
  cat "$tmp/verify.log"
  fail "ansible-galaxy collection verify --offline failed in the root"
fi
listed=$("${ansible_env[@]}" ansible-galaxy collection list vysetcnf.config 2>/dev/null |
         awk '$1 == "vysetcnf.config" {print $2}')
[ "$listed" = "$upstream" ] && ok "ansible-galaxy collection list: vysetcnf.config $listed" ||
  fail "ansible-galaxy collection list gives version '$listed', not $upstream"

# --- removed again --------------------------------------------------------------
if dpkg_root --purge "$anspkg" "$cmdpkg" "$devpkg" "$libpkg" >"$tmp/purge.out" 2>&1; then
  ok "dpkg --purge removed the four packages"
else
  cat "$tmp/purge.out"
  fail "dpkg --purge failed"
fi
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
         ! -path './var/lib/dpkg/*' | tr '\n' ' ')
left_info=$(find "$admin/info" -mindepth 1 ! -name format -printf '%f ')
[ -z "$left$left_info" ] && ok "they left nothing behind" || fail "left behind: $left $left_info"

finish
