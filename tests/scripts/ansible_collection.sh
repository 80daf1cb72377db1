#!/usr/bin/env bash
# The Ansible collection's galaxy tarball as a user gets it: scripts/
# ansible-collection builds vysetcnf-config-<project version>.tar.gz, which
# holds the collection's files and nothing of a developer's; ansible-galaxy
# installs it offline, from the file alone, and ansible-doc finds both
# modules there.  A galaxy.yml whose version is not the project's is
# refused, and nothing is built.
#   ansible_collection.sh <build dir> <source dir>
set -uo pipefail
src=$(cd "$2" && pwd)
. "$src/tests/scripts/lib/checks.bash"
checks_name=ansible_collection

for tool in ansible-galaxy ansible-doc python3; do
  command -v "$tool" >/dev/null || { fail "the tool $tool is missing (scripts/deps ansible installs it)"; finish; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vysetcnf-ansible.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Ansible keeps its files in the scratch folder, not in the caller's home,
# and reads no configuration but its defaults.
export HOME=$tmp/home ANSIBLE_HOME=$tmp/home/.ansible ANSIBLE_NOCOLOR=1 LC_ALL=C.UTF-8
unset ANSIBLE_CONFIG ANSIBLE_COLLECTIONS_PATH ANSIBLE_COLLECTIONS_PATHS
mkdir -p "$HOME"
cd "$tmp" || exit 1

version=$(sed -n '/^project(/,/)/p' "$src/CMakeLists.txt" | tr '\n' ' ' |
          sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p')
[ -n "$version" ] || { fail "no project version in CMakeLists.txt"; finish; }
collection=ansible/ansible_collections/vysetcnf/config

# --- the tarball ------------------------------------------------------------
tarball=$tmp/out/vysetcnf-config-$version.tar.gz
printed=$("$src/scripts/ansible-collection" "$tmp/out" 2>"$tmp/build.err")
status=$?
if [ "$status" = 0 ] && [ "$printed" = "$tarball" ] && [ -f "$tarball" ]; then
  ok "scripts/ansible-collection built $(basename "$tarball") and printed its path"
else
  cat "$tmp/build.err"
  fail "scripts/ansible-collection: exit $status, printed '$printed'"
  finish
fi
# What it holds: the manifest and the file list that ansible-galaxy writes,
# and what Ansible reads of the collection (its README, meta/ and plugins/)
# without a cache: nothing of a developer's.
got=$(tar -tzf "$tarball" | grep -v '/$' | sort)
want=$( { printf '%s\n' MANIFEST.json FILES.json README.md
          cd "$src/$collection" &&
            find meta plugins -type f ! -path '*/__pycache__/*' ! -name '*.pyc' ; } | sort)
if [ "$got" = "$want" ]; then
  ok "the tarball holds $(echo "$got" | tr '\n' ' ')"
else
  diff <(echo "$want") <(echo "$got") | sed -n 's/^[<>]/     &/p'
  fail "the tarball does not hold the collection's files (<: missing, >: extra)"
fi
for f in MANIFEST.json FILES.json meta/runtime.yml README.md plugins/modules/settings.py \
         plugins/modules/settings_info.py plugins/module_utils/vycnf.py; do
  grep -qx "$f" <<<"$got" || fail "the tarball has no $f"
done
manifest=$(tar -xzOf "$tarball" MANIFEST.json | python3 -c '
import json, sys
i = json.load(sys.stdin)["collection_info"]
print(i["namespace"], i["name"], i["version"])')
[ "$manifest" = "vysetcnf config $version" ] && ok "its manifest names vysetcnf.config $version" ||
  fail "its manifest names: $manifest"

# --- installed offline, from the file alone ---------------------------------
inst=$tmp/collections
if ansible-galaxy collection install --offline -p "$inst" "$tarball" >"$tmp/install.log" 2>&1; then
  ok "ansible-galaxy collection install --offline installed it"
else
  cat "$tmp/install.log"
  fail "ansible-galaxy collection install --offline failed"
  finish
fi
installed=$inst/ansible_collections/vysetcnf/config
export ANSIBLE_COLLECTIONS_PATH=$inst ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false
for module in settings settings_info; do
  name=vysetcnf.config.$module
  # The module's documentation, from the installed file and no other.
  if ansible-doc -t module --json "$name" >"$tmp/$module.json" 2>"$tmp/$module.err" &&
     from=$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))[sys.argv[2]]["doc"]
print(d["filename"] if d.get("short_description") else "")' "$tmp/$module.json" "$name") &&
     [ "$from" = "$installed/plugins/modules/$module.py" ]; then
    ok "ansible-doc finds $name in the installed collection"
  else
    cat "$tmp/$module.err"
    fail "ansible-doc does not find $name there (from '${from:-}')"
  fi
done
listed=$(ansible-doc -t module -l vysetcnf.config 2>/dev/null | awk '{print $1}' | sort | tr '\n' ' ')
[ "$listed" = "vysetcnf.config.settings vysetcnf.config.settings_info " ] &&
  ok "ansible-doc lists the collection's two modules" || fail "ansible-doc lists: $listed"
if ansible-galaxy collection verify --offline vysetcnf.config >"$tmp/verify.log" 2>&1; then
  ok "ansible-galaxy collection verify --offline: every installed file has its checksum"
else
  cat "$tmp/verify.log"
  fail "ansible-galaxy collection verify --offline failed"
fi
unset ANSIBLE_COLLECTIONS_PATH ANSIBLE_COLLECTIONS_SCAN_SYS_PATH

# --- the version: the project's, or nothing ---------------------------------
# On a copy of what the script reads, the project's version changed.
copy=$tmp/copy
mkdir -p "$copy/scripts" "$copy/$(dirname "$collection")"
cp "$src/scripts/ansible-collection" "$copy/scripts/"
cp "$src/CMakeLists.txt" "$copy/"
cp -r "$src/$collection" "$copy/$collection"
(cd "$copy" && "$copy/scripts/ansible-collection" >"$tmp/default.out" 2>"$tmp/default.err")
[ "$(cat "$tmp/default.out")" = "$copy/build/ansible/vysetcnf-config-$version.tar.gz" ] &&
  [ -f "$copy/build/ansible/vysetcnf-config-$version.tar.gz" ] &&
  ok "without OUTDIR, the tarball goes to build/ansible" ||
  { cat "$tmp/default.err"; fail "without OUTDIR: printed '$(cat "$tmp/default.out")'"; }
sed -i "s/^\(project([^)]*VERSION \)$version/\19.8.7/" "$copy/CMakeLists.txt"
grep -q 'VERSION 9\.8\.7' "$copy/CMakeLists.txt" || fail "could not change the copy's version"
rm -rf "$copy/out"
"$copy/scripts/ansible-collection" "$copy/out" >"$tmp/mismatch.out" 2>"$tmp/mismatch.err"
status=$?
if [ "$status" != 0 ] && grep -q "$version" "$tmp/mismatch.err" && grep -q 9.8.7 "$tmp/mismatch.err" &&
   [ -z "$(ls -A "$copy/out" 2>/dev/null)" ] && ! [ -s "$tmp/mismatch.out" ]; then
  ok "galaxy.yml at $version, the project at 9.8.7: refused (exit $status), nothing built: $(cat "$tmp/mismatch.err")"
else
  cat "$tmp/mismatch.err"
  fail "a galaxy.yml version other than the project's: exit $status, built: $(ls -A "$copy/out" 2>/dev/null)"
fi
finish
