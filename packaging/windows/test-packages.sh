#!/usr/bin/env bash
# The Windows packages of the x86-64 build, made here by packages.cmake from
# the build tree and tried:
#   - the ZIP's binaries carry no debug sections; each names in its
#     .gnu_debuglink a file of the debug ZIP, with that file's CRC; gdb,
#     given both ZIPs unpacked in one place, finds a function's source line;
#   - under wine64, in a wine prefix of this test's own: the MSI installs
#     into C:\Program Files\vysetcnf and puts its bin folder once on the
#     system PATH; both commands run found through PATH; a newer MSI replaces
#     it (one product registered, its files, PATH unchanged) and the older
#     one is then refused; uninstalling leaves no file, folder, PATH entry
#     or product;
#   - the 32-bit MSI of the mingw32 build, when there is one, goes to
#     ProgramFilesFolder and is marked Intel (wine64 runs no 32-bit code).
# ctest gives it VY_BUILD, VY_VERSION, VY_OBJCOPY, VY_OBJDUMP, VY_WIXL,
# VY_MSIINFO and VY_MINGW32_BUILD (packaging/windows/CMakeLists.txt).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
: "${VY_BUILD:?} ${VY_VERSION:?} ${VY_OBJCOPY:?} ${VY_OBJDUMP:?}"
failures=0
ok() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

for tool in "${VY_WIXL:-}:wixl" "${VY_MSIINFO:-}:msitools"; do
  [ -x "${tool%%:*}" ] || die "${tool##*:} is not installed: apt-get install ${tool##*:} (scripts/deps windows), then configure again"
done
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || die "no $wine: apt-get install wine64 (scripts/deps windows)"

# Everything in one fresh folder under the build folder, the wine prefix too
# (not build/mingw64/wineprefix, which the other tests share).
work=$(mktemp -d "$VY_BUILD/test-packages.XXXXXX")
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
cleanup() {
  [ -d "$WINEPREFIX" ] && "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

arch=x86_64
name=vysetcnf-$VY_VERSION-windows-$arch
packages() {   # packages OUT_DIR [-DNAME=VALUE...]: packages.cmake on this build
  local out=$1; shift
  cmake -DBUILD_DIR="$VY_BUILD" -DOUT_DIR="$out" -DVERSION="$VY_VERSION" -DARCH=$arch \
        -DOBJCOPY="$VY_OBJCOPY" -DWIXL="$VY_WIXL" -DWXS="$here/vysetcnf.wxs" "$@" \
        -P "$here/packages.cmake" >"$work/packages.log" 2>&1 ||
    { cat "$work/packages.log"; die "packages.cmake failed"; }
}
packages "$work/out"
zip=$work/out/$name.zip debugzip=$work/out/$name-debug.zip msi=$work/out/$name.msi
for f in "$zip" "$debugzip" "$msi"; do [ -s "$f" ] || die "no $(basename "$f")"; done
ok "made $(basename "$zip") ($(stat -c %s "$zip") bytes), $(basename "$debugzip") ($(stat -c %s "$debugzip")), $(basename "$msi") ($(stat -c %s "$msi"))"

# --- the ZIPs -------------------------------------------------------------------
unzip -q "$zip" -d "$work/zip"
unzip -q "$debugzip" -d "$work/debug"
tree=$work/zip/$name
want="README.md bin/libvysetcnfcom.dll bin/vygetcnf.exe bin/vysetcnf.exe include/vysetcnf.h lib/cmake/vysetcnf/vysetcnfConfig.cmake lib/cmake/vysetcnf/vysetcnfConfigVersion.cmake lib/libvysetcnfcom.def lib/libvysetcnfcom.dll.a"
have=$(cd "$tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$have" = "$want " ] && ok "the ZIP holds $have" || fail "the ZIP holds '$have', not '$want '"
have=$(cd "$work/debug/$name" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
want="bin/libvysetcnfcom.dll.debug bin/vygetcnf.exe.debug bin/vysetcnf.exe.debug "
[ "$have" = "$want" ] && ok "the debug ZIP holds $have" || fail "the debug ZIP holds '$have', not '$want'"

for bin in bin/vysetcnf.exe bin/vygetcnf.exe bin/libvysetcnfcom.dll; do
  f=$tree/$bin
  sections=$("$VY_OBJDUMP" -h "$f" | awk '$1 ~ /^[0-9]+$/ {print $2}')
  if grep -q '^\.debug_' <<<"$sections"; then
    fail "$bin keeps debug sections: $(grep '^\.debug_' <<<"$sections" | tr '\n' ' ')"
  else
    ok "$bin has no debug section"
  fi
  # .gnu_debuglink: the file's name, NUL, padding to 4 bytes, its CRC-32.
  "$VY_OBJCOPY" --dump-section .gnu_debuglink="$work/link" "$f" "$work/scratch" 2>"$work/err" ||
    { fail "$bin has no .gnu_debuglink: $(cat "$work/err")"; continue; }
  read -r linked crc < <(python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read()
print(d[:d.index(b"\0")].decode(), "%08x" % struct.unpack("<I", d[-4:])[0])' "$work/link")
  debug=$work/debug/$name/$(dirname "$bin")/$linked
  if [ "$linked" != "$(basename "$bin").debug" ] || [ ! -f "$debug" ]; then
    fail "$bin links to '$linked', which is not beside it in the debug ZIP"; continue
  fi
  actual=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$debug")
  [ "$crc" = "$actual" ] && ok "$bin links to $linked with its CRC $crc" ||
    fail "$bin links to $linked with CRC $crc, the file's is $actual"
  "$VY_OBJDUMP" -h "$debug" | grep -q ' \.debug_info ' && ok "$linked holds .debug_info" ||
    fail "$linked holds no .debug_info"
done

# gdb finds the debug files through the links, beside the binaries, as a user
# who unpacks both ZIPs in one place has them; without them, it finds no line.
if command -v gdb >/dev/null; then
  cp -r "$work/debug/$name/." "$work/both"; cp -r "$tree/." "$work/both"
  for probe in bin/vysetcnf.exe:wmain:cmd/vysetcnf.cpp bin/libvysetcnfcom.dll:vy_conf_admin:cmdcom/setcnf/admin.cpp; do
    IFS=: read -r bin fn src <<<"$probe"
    line=$(timeout 120 gdb -nx -batch -ex "info line $fn" "$work/both/$bin" 2>&1 | tail -1 || true)
    [[ $line == Line\ [0-9]*\ of\ \"*/$src\"* ]] && ok "gdb finds $fn in $src through the link of $bin" ||
      fail "gdb on $bin: $line"
    line=$(timeout 120 gdb -nx -batch -ex "info line $fn" "$tree/$bin" 2>&1 | tail -1 || true)
    [[ $line != *"$src"* ]] && ok "without its debug file, gdb finds no line for $fn" ||
      fail "gdb found $fn in the stripped $bin alone: $line"
  done
else
  echo "skip: gdb is not installed; the source lines through the links are not tried"
fi

# --- the MSI under wine64 ---------------------------------------------------------
# wineboot can take a minute on a busy machine.
"$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; die "wineboot -i failed"; }
# The wineserver writes the registry out when it ends: wait for that.
"$wineserver" -w
[ -f "$WINEPREFIX/system.reg" ] || die "wineboot made no prefix in $WINEPREFIX"
drive_c=$WINEPREFIX/drive_c
installed="$drive_c/Program Files/vysetcnf"
bindir='C:\Program Files\vysetcnf\bin'

env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# path_entries: the system PATH as the registry holds it, one entry a line,
# a folder's closing backslash left off, empty entries left out.
path_entries() {
  "$wine" reg query "$env_key" /v PATH </dev/null | tr -d '\r' |
    sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p' | tr ';' '\n' | sed -e 's/\\$//' -e '/^$/d'
}
# products: the registered products of this package, "CODE VERSION" a line.
products() {
  "$wine" reg query "$uninstall_key" /s </dev/null | tr -d '\r' | awk '
    /^HKEY/ { code = $0; sub(/.*\\/, "", code); name = ""; next }
    /^ *DisplayName / { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
    /^ *DisplayVersion / && name ~ /^vysetcnf / { print code, $3 }'
}
product_code() { "$VY_MSIINFO" export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}'; }
msiexec() {   # msiexec ARGS...: the exit status, wine's output in $work/msiexec.log
  local status=0
  "$wine" msiexec "$@" </dev/null >"$work/msiexec.log" 2>&1 || status=$?
  return $status
}

path_before=$(path_entries)
[ -n "$path_before" ] || die "the fresh prefix has no system PATH"

status=0; msiexec /i "Z:${msi//\//\\}" /qn || status=$?
[ $status -eq 0 ] && ok "msiexec /i $(basename "$msi") /qn: status 0" ||
  { cat "$work/msiexec.log"; die "msiexec /i $(basename "$msi"): status $status"; }
for rel in bin/vysetcnf.exe bin/vygetcnf.exe bin/libvysetcnfcom.dll include/vysetcnf.h README.md \
           lib/libvysetcnfcom.dll.a lib/libvysetcnfcom.def lib/cmake/vysetcnf/vysetcnfConfig.cmake; do
  cmp -s "$installed/$rel" "$tree/$rel" || fail "C:\\Program Files\\vysetcnf\\$rel is not the ZIP's"
done
[ "$(cd "$installed" && find . -type f | wc -l)" -eq 9 ] && ok "the 9 files of the ZIP are in C:\\Program Files\\vysetcnf" ||
  fail "C:\\Program Files\\vysetcnf holds: $(cd "$installed" && find . -type f | tr '\n' ' ')"
expected=$(printf '%s\n%s\n' "$path_before" "$bindir")
[ "$(path_entries)" = "$expected" ] && ok "the system PATH holds $bindir once, last" ||
  fail "the system PATH is: $(path_entries | tr '\n' ';')"
first=$(products)
[ "$first" = "$(product_code "$msi") $VY_VERSION" ] && ok "one product registered: $first" ||
  fail "registered: '$first'"

# A wine process started from Linux builds its environment from the
# registry, so the first one after msiexec sees its PATH: no wineserver -k.
home=$work/home
mkdir -p "$home/vy/etc/group" "$home/kw"
export VY_HOME="Z:${home//\//\\}\\vy" KW_HOME="Z:${home//\//\\}\\kw"
run_cmd() {   # run_cmd LINE: LINE through cmd, found on PATH; output in $work/out.txt
  local status=0
  "$wine" cmd /c "$1" </dev/null >"$work/cmd.out" 2>"$work/err" || status=$?
  tr -d '\r' <"$work/cmd.out" >"$work/out.txt"
  return $status
}
for line in "vysetcnf -r" "vysetcnf -s -ltime 60"; do
  run_cmd "$line" && ok "$line, found through PATH" || fail "$line: status $?, $(cat "$work/err")"
done
run_cmd "vygetcnf ltime" && [ "$(cat "$work/out.txt")" = 60 ] && ok "vygetcnf ltime, found through PATH: 60" ||
  fail "vygetcnf ltime: '$(cat "$work/out.txt")' $(cat "$work/err")"
[ -s "$home/vy/etc/group/vysystem.cfg" ] && ok "the commands wrote and read %VY_HOME%\\etc\\group\\vysystem.cfg" ||
  fail "no configuration file in $home/vy/etc/group"

# --- a newer MSI over it -----------------------------------------------------------
# The same build, its patch version one higher and a line more in its README,
# so that the installed files tell which one is there.
IFS=. read -r major minor patch <<<"$VY_VERSION"
newer=$major.$minor.$((patch + 1))
newname=vysetcnf-$newer-windows-$arch
mkdir -p "$work/newer"
cp -r "$work/out/work-$arch/stage/$name" "$work/newer/$newname"
echo "Build $newer." >>"$work/newer/$newname/README.md"
packages "$work/newer" -DVERSION="$newer" -DWHAT=msi -DSTAGE="$work/newer/$newname"
newmsi=$work/newer/$newname.msi
status=0; msiexec /i "Z:${newmsi//\//\\}" /qn || status=$?
[ $status -eq 0 ] && ok "msiexec /i $(basename "$newmsi") over $VY_VERSION: status 0" ||
  { cat "$work/msiexec.log"; fail "msiexec /i $(basename "$newmsi"): status $status"; }
second=$(products)
[ "$second" = "$(product_code "$newmsi") $newer" ] && ok "one product registered, the newer: $second" ||
  fail "registered after the upgrade: '$(tr '\n' ';' <<<"$second")' (before: $first)"
cmp -s "$installed/README.md" "$work/newer/$newname/README.md" && ok "the installed README is the newer one" ||
  fail "the installed README is not the newer one"
[ "$(path_entries)" = "$expected" ] && ok "the system PATH still holds $bindir once" ||
  fail "the system PATH after the upgrade: $(path_entries | tr '\n' ';')"
# Run by its full name: wine's msiexec, removing the older product's entry,
# leaves its ";" behind, so the newer one's follows an empty entry, and
# wine's cmd looks no further along PATH than an empty entry (and says
# nothing).  Windows Installer leaves no empty entry.
status=0; "$wine" "$bindir\vygetcnf.exe" ltime </dev/null >"$work/cmd.out" 2>"$work/err" || status=$?
tr -d '\r' <"$work/cmd.out" >"$work/out.txt"
[ $status -eq 0 ] && [ "$(cat "$work/out.txt")" = 60 ] &&
  ok "the newer vygetcnf ltime: 60" ||
  fail "the newer vygetcnf ltime: '$(cat "$work/out.txt")' $(cat "$work/err")"

# The older one is refused now: Windows Installer's 1603, a fatal error,
# which reaches Linux as 1603 % 256.
status=0; msiexec /i "Z:${msi//\//\\}" /qn || status=$?
[ $status -eq $((1603 % 256)) ] && [ "$(products)" = "$second" ] && ok "the older MSI is refused (1603), the newer one stays" ||
  fail "installing the older MSI over the newer: status $status, registered: $(products | tr '\n' ';')"

# --- uninstalled -------------------------------------------------------------------
status=0; msiexec /x "Z:${newmsi//\//\\}" /qn || status=$?
[ $status -eq 0 ] && ok "msiexec /x: status 0" || { cat "$work/msiexec.log"; fail "msiexec /x: status $status"; }
[ ! -e "$installed" ] && ok "no C:\\Program Files\\vysetcnf left" ||
  fail "left: $(find "$installed" | tr '\n' ' ')"
# wine's msiexec takes the entry out of PATH but leaves its ";" behind, so
# empty entries are not compared (see path_entries).
[ "$(path_entries)" = "$path_before" ] && ok "the system PATH is as before" ||
  fail "the system PATH after uninstalling: $(path_entries | tr '\n' ';')"
[ -z "$(products)" ] && ok "no product registered" || fail "still registered: $(products | tr '\n' ';')"

# --- the 32-bit MSI, read only ---------------------------------------------------------
m32=${VY_MINGW32_BUILD:-}
if [ -n "$m32" ] && [ -f "$m32/cmake_install.cmake" ] && [ -f "$m32/bin/vysetcnf.exe" ]; then
  objcopy32=$(sed -n 's/^CMAKE_OBJCOPY:FILEPATH=//p' "$m32/CMakeCache.txt")
  name32=vysetcnf-$VY_VERSION-windows-i686
  cmake -DBUILD_DIR="$m32" -DOUT_DIR="$work/out32" -DVERSION="$VY_VERSION" -DARCH=i686 \
        -DOBJCOPY="$objcopy32" -DWIXL="$VY_WIXL" -DWXS="$here/vysetcnf.wxs" -DWHAT=msi \
        -P "$here/packages.cmake" >"$work/packages32.log" 2>&1 ||
    { cat "$work/packages32.log"; die "packages.cmake failed on $m32"; }
  msi32=$work/out32/$name32.msi
  template=$("$VY_MSIINFO" suminfo "$msi32" | tr -d '\r' | sed -n 's/^Template: //p')
  [ "$template" = "Intel;1033" ] && ok "$name32.msi is marked $template" || fail "$name32.msi is marked '$template'"
  parent=$("$VY_MSIINFO" export "$msi32" Directory | tr -d '\r' | awk -F'\t' '$1 == "INSTALLDIR" {print $2 "\\" $3}')
  [ "$parent" = 'ProgramFilesFolder\vysetcnf' ] && ok "$name32.msi installs into $parent" ||
    fail "$name32.msi installs into '$parent'"
  wide=$("$VY_MSIINFO" export "$msi32" Component | tr -d '\r' | awk -F'\t' 'NR > 3 && int($4 / 256) % 2 == 1' | wc -l)
  [ "$wide" -eq 0 ] && ok "$name32.msi has no 64-bit component" || fail "$name32.msi has $wide 64-bit components"
  "$VY_MSIINFO" export "$msi32" File | tr -d '\r' | awk -F'\t' '{print $3}' | grep -q '|vygetcnf.exe$\|^vygetcnf.exe$' &&
    ok "$name32.msi holds vygetcnf.exe" || fail "$name32.msi has no vygetcnf.exe"
else
  echo "skip: no mingw32 build in '${m32}' (cmake --preset mingw32 && cmake --build --preset mingw32): its MSI is not inspected"
fi

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
