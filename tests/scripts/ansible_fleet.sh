#!/usr/bin/env bash
# The Ansible collection (ansible/ansible_collections/vysetcnf/config) driven
# by the real ansible-playbook over real ssh: three nodes, each a service home
# of its own on this machine, reached through an sshd of this test's own on
# 127.0.0.1, and the built vysetcnf and vygetcnf doing the work.  What each
# run reports is read from its JSON (tests/ansible/callback_plugins), what it
# did from the nodes' files (vygetcnf --json, cmp, inode and change time).
#   ansible_fleet.sh <build dir> <source dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
work="$(mktemp -d)"
. "$src/tests/scripts/lib/checks.bash"
checks_name=ansible_fleet

sshd_pid= service_pid= holder_pid=
# What this test started, each by its own id: the service, the lock holder,
# then sshd once the sessions it serves have ended.
cleanup() {
  local pid i
  for pid in $service_pid $holder_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$sshd_pid" ]; then
    # A session ends just after its connection, which ended with its task;
    # one still there after a while (a run cut short) is ended.
    for i in $(seq 100); do
      [ -z "$(pgrep -P "$sshd_pid")" ] && break
      sleep 0.1
    done
    for pid in $(pgrep -P "$sshd_pid" || true); do kill "$pid" 2>/dev/null || true; done
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

unset VY_MSG_TRACE VY_HOME KW_HOME
bin="$build/bin"
nodes="1 2 3"
if ! command -v ansible-playbook >/dev/null; then
  fail "ansible-playbook is not installed (scripts/deps ansible)"
  finish
fi

# ---- an sshd of this test's own ------------------------------------------
ssh-keygen -q -t ed25519 -N '' -C fleet-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C fleet-client -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
if ! [ -d /run/sshd ] && ! mkdir -p -m 0755 /run/sshd; then # sshd's privilege separation
  fail "/run/sshd is missing and cannot be made"
  finish
fi
user=$(id -un)
ssh_opts=(-F /dev/null -i "$work/client_key" -o BatchMode=yes -o IdentitiesOnly=yes
  -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR)

# A free port: bound once by the system's choice, then given to sshd; should
# another process take it meanwhile, sshd ends at once and another is tried.
for try in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
PrintMotd no
PrintLastLog no
UseDNS no
EOF
  # In the foreground (-D) as this script's child, so that it is waited for.
  /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
  sshd_pid=$!
  up=no
  # Until it answers: its start, not an order between two actors.
  for i in $(seq 300); do
    if ssh -n "${ssh_opts[@]}" -p "$port" "$user@127.0.0.1" true 2>/dev/null; then up=yes; break; fi
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$up" = yes ] && break
  kill "$sshd_pid" 2>/dev/null || true
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=
done
if [ "$up" != yes ]; then
  echo "sshd does not answer on 127.0.0.1:$port:"
  cat "$work/sshd.log"
  fail "sshd started"
  finish
fi
if [ "$(cat "$work/sshd.pid")" = "$sshd_pid" ]; then
  ok "sshd answers on 127.0.0.1:$port (pid $sshd_pid, from its PidFile)"
else
  fail "sshd's PidFile holds $(cat "$work/sshd.pid"), not $sshd_pid"
fi

# ---- the nodes ----------------------------------------------------------
# Each node a service home of its own, reached as node1..node3.
vy() { # N COMMAND...: COMMAND with node N's service home
  local n=$1
  shift
  env VY_HOME="$work/node$n/vy" KW_HOME="$work/node$n/kw" "$@"
}
cfg() { echo "$work/node$1/vy/etc/group/vysystem.cfg"; }
{
  for n in $nodes; do
    mkdir -p "$work/node$n/vy/etc/group" "$work/node$n/kw"
    vy "$n" "$bin/vysetcnf" -r
    echo "node$n ansible_host=127.0.0.1 ansible_port=$port vy_home=$work/node$n/vy kw_home=$work/node$n/kw"
  done
  echo
  echo "[all:vars]"
  echo "ansible_user=$user"
  echo "ansible_ssh_private_key_file=$work/client_key"
  echo "ansible_ssh_common_args='-F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR'"
  echo "ansible_python_interpreter=/usr/bin/python3"
  echo "bin_dir=$bin"
} >"$work/inventory.ini"

mkdir -p "$work/ansible-home" "$work/ansible-local" "$work/ansible-remote"
: >"$work/ansible.cfg" # no ansible.cfg of the machine or of the user
export ANSIBLE_CONFIG="$work/ansible.cfg"
export ANSIBLE_HOME="$work/ansible-home"
export ANSIBLE_COLLECTIONS_PATH="$src/ansible" # this tree's collection, not an installed one
export ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=False
export ANSIBLE_CALLBACK_PLUGINS="$src/tests/ansible/callback_plugins"
export ANSIBLE_STDOUT_CALLBACK=fleet_json
export ANSIBLE_HOST_KEY_CHECKING=False
export ANSIBLE_LOCAL_TEMP="$work/ansible-local"
export ANSIBLE_REMOTE_TEMP="$work/ansible-remote"
# No connection outlives its task, so none outlives the test; a slow
# machine gets time to answer.
export ANSIBLE_SSH_ARGS="-o ControlMaster=no"
export ANSIBLE_TIMEOUT=60
export ANSIBLE_PIPELINING=True
export ANSIBLE_NOCOLOR=1
export ANSIBLE_RETRY_FILES_ENABLED=False

# play NAME VARS [OPTION...]: runs tests/ansible/fleet.yml with the extra
# variables VARS (JSON); what it printed goes to $work/NAME.json and .err.
# status NAME WANTED: it ended with the exit status WANTED.
play() {
  local name=$1 vars=$2
  shift 2
  printf '%s\n' "$vars" >"$work/$name.vars.json"
  played=0
  (cd "$work" && ansible-playbook -i "$work/inventory.ini" -e "@$work/$name.vars.json" "$@" \
    "$src/tests/ansible/fleet.yml") >"$work/$name.json" 2>"$work/$name.err" || played=$?
}
status() {
  if [ "$played" = "$2" ]; then
    ok "$1: ansible-playbook exits $2"
  else
    fail "$1: ansible-playbook exits $played, not $2"
    sed 's/^/    /' "$work/$1.err" | tail -n 30
    python3 - "$work/$1.json" <<'PY' || true # what the hosts that failed say
import json, sys
for play in json.load(open(sys.argv[1]))['plays']:
    for task in play['tasks']:
        for host, result in sorted(task['hosts'].items()):
            if result.get('failed') or result.get('unreachable'):
                print('    %s on %s: %s' % (task['name'], host, result.get('msg')))
PY
  fi
}

# The checks of the runs' results and of the files' values, judged together
# by tests/ansible/fleet_results.py (its Python is slow to start on a busy
# machine) when a scenario ends.
#   expect WHAT RUN EXPR WANTED [NAME=FILE.json...]   EXPR's value is the
#                                     JSON text WANTED (RUN - for no run)
#   expect_same WHAT RUN EXPR OTHER [NAME=FILE.json...]  EXPR's value is OTHER's
#   judge                             counts them as passed or failed
: >"$work/checks"
expect() {
  local what=$1 run=$2 expr=$3 wanted=$4
  shift 4
  [ "$run" = - ] || run="$work/$run.json"
  printf '%s\t%s\t%s\t=\t%s' "$what" "$run" "$expr" "$wanted" >>"$work/checks"
  [ $# = 0 ] || printf '\t%s' "$@" >>"$work/checks"
  echo >>"$work/checks"
}
expect_same() {
  local what=$1 run=$2 expr=$3 other=$4
  shift 4
  [ "$run" = - ] || run="$work/$run.json"
  printf '%s\t%s\t%s\t~\t%s' "$what" "$run" "$expr" "$other" >>"$work/checks"
  [ $# = 0 ] || printf '\t%s' "$@" >>"$work/checks"
  echo >>"$work/checks"
}
judge() {
  local verdict text
  while IFS=$'\t' read -r verdict text; do
    if [ "$verdict" = ok ]; then ok "$text"; else fail "$text"; fi
  done < <(python3 "$src/tests/ansible/fleet_results.py" "$work/checks" 2>&1 || echo "fail	fleet_results.py failed")
  : >"$work/checks"
}
per_node() { # EXPR of h, the host: its value for every node, as one dict
  echo "{h: $1 for h in ['node1', 'node2', 'node3']}"
}
seen=0
# values N: node N's file as vygetcnf reads it now; the path of its JSON.
values() {
  seen=$((seen + 1))
  vy "$1" "$bin/vygetcnf" --json >"$work/values$seen.json"
  echo "$work/values$seen.json"
}
# holds WHAT N VALUES: node N's file holds these values now (compact JSON
# with sorted keys, option names without their "-").
holds() {
  local file
  file=$(values "$2")
  printf '%s\n' "$3" >"$file.wanted"
  expect "$1" - "{k: f['options']['-' + k] for k in w}" "$3" "f=$file" "w=$file.wanted"
}
# snap NAME: each node's file as it is now, with its inode and change time.
snap() {
  mkdir -p "$work/snap-$1"
  for n in $nodes; do
    cp "$(cfg "$n")" "$work/snap-$1/node$n.cfg"
    stat -c '%i %z' "$(cfg "$n")" >"$work/snap-$1/node$n.stat"
  done
}
# untouched WHAT NAME N...: the files of nodes N are those of snapshot NAME:
# the same bytes, the same inode, the same change time.
untouched() {
  local what=$1 name=$2 n
  shift 2
  for n in "$@"; do
    if cmp -s "$(cfg "$n")" "$work/snap-$name/node$n.cfg" &&
      [ "$(stat -c '%i %z' "$(cfg "$n")")" = "$(cat "$work/snap-$name/node$n.stat")" ]; then
      ok "$what: node$n's file untouched (bytes, inode, change time)"
    else
      fail "$what: node$n's file was written"
    fi
  done
}
# refusal FILE COMMAND...: runs COMMAND, which must fail with a message;
# its first error goes to FILE as {"number", "site", "text"}.
refusal() {
  local out=$1 status=0 line text
  shift
  "$@" 2>"$out.err" || status=$?
  [ "$status" != 0 ] || return 1
  while IFS= read -r line; do
    if [[ $line =~ ^[^:]+:\ ERROR:\ ([0-9]+):\ (.*)\ \(site\ ([0-9]+)\)$ ]]; then
      text=${BASH_REMATCH[2]//\\/\\\\}
      printf '{"number": %s, "site": %s, "text": "%s"}\n' \
        "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}" "${text//\"/\\\"}" >"$out"
      return 0
    fi
  done <"$out.err"
  return 1
}

# ---- a first run sets the values on every node --------------------------
first='{"ltime": 60, "logsize": 2048, "threshold": 50, "safety": 20, "ptpstop": false}'
play first "{\"wanted\": $first}"
status first 0
expect "first run: every node changed" first "$(per_node "stats[h]['changed']")" \
  '{"node1":1,"node2":1,"node3":1}'
five='["-logsize","-ltime","-ptpstop","-safety","-threshold"]'
expect "first run: each node reports the five changes" first \
  "$(per_node "sorted(c['name'] for c in res('settings', h)['changes'])")" \
  "{\"node1\":$five,\"node2\":$five,\"node3\":$five}"
for n in $nodes; do
  holds "first run: node$n's file holds the wanted values" "$n" \
    '{"logsize":2048,"ltime":60,"ptpstop":false,"safety":20,"threshold":50}'
done
judge
snap first

# ---- the same again changes nothing -------------------------------------
play again "{\"wanted\": $first}"
status again 0
expect "second run: no node changed" again "$(per_node "stats[h]['changed']")" \
  '{"node1":0,"node2":0,"node3":0}'
expect "second run: nothing ran" again "$(per_node "res('settings', h)['commands']")" \
  '{"node1":[],"node2":[],"node3":[]}'
judge
untouched "second run" first $nodes

# ---- drift on node2, seen by --check --diff and not written -------------
vy 2 "$bin/vysetcnf" -s -ltime 5
snap drift
play check "{\"wanted\": $first}" --check --diff
status check 0
expect "check run: exactly node2 changed" check "$(per_node "stats[h]['changed']")" \
  '{"node1":0,"node2":1,"node3":0}'
expect "check run: node2's change is -ltime from 5 to 60" check "res('settings', 'node2')['changes']" \
  '[{"after":60,"before":5,"class":"live","name":"-ltime"}]'
expect "check run: node2's diff names -ltime, before 5 and after 60" check \
  "[res('settings', 'node2')['diff'][k] for k in ('before', 'after')]" '["-ltime 5\n","-ltime 60\n"]'
expect "check run: node2's line is the set that would run" check "res('settings', 'node2')['lines']" \
  '["vysetcnf -s -ltime 60"]'
judge
untouched "check run" drift $nodes

# ---- a value out of range fails every node and writes nothing -----------
# vysetcnf's own refusal, on a copy of node1 (threshold 50, safety 20).
mkdir -p "$work/scratch/vy/etc/group" "$work/scratch/kw"
cp "$(cfg 1)" "$work/scratch/vy/etc/group/vysystem.cfg"
if refusal "$work/range.json" env VY_HOME="$work/scratch/vy" KW_HOME="$work/scratch/kw" \
  "$bin/vysetcnf" -s -ltime 5000000; then
  ok "vysetcnf refuses -ltime 5000000: $(cat "$work/range.json")"
else
  fail "vysetcnf -s -ltime 5000000 was not refused with a message"
fi
play invalid '{"wanted": {"logsize": 4096, "ltime": 5000000}}'
status invalid 2
expect "invalid value: every node failed" invalid "$(per_node "stats[h]['failures']")" \
  '{"node1":1,"node2":1,"node3":1}'
expect "invalid value: vysetcnf's message is 712" - "e['number']" 712 "e=$work/range.json"
expect_same "invalid value: each node names vysetcnf's refusal of -ltime 5000000, and only it" invalid \
  "$(per_node "[[p['subject']] + [p[k] for k in ('number', 'site', 'text')] for p in res('settings', h)['problems']]")" \
  "$(per_node "[['ltime 5000000', e['number'], e['site'], e['text']]]")" "e=$work/range.json"
expect "invalid value: each node's message names 712 and -ltime" invalid \
  "$(per_node "['712' in res('settings', h)['msg'], '-ltime' in res('settings', h)['msg']]")" \
  '{"node1":[true,true],"node2":[true,true],"node3":[true,true]}'
expect "invalid value: nothing ran" invalid "$(per_node "res('settings', h)['commands']")" \
  '{"node1":[],"node2":[],"node3":[]}'
judge
untouched "invalid value" drift $nodes

# ---- node3's file held by another process -------------------------------
# The holder says "locked" once it holds the lock and holds it until it is
# killed; its word is read before anything depends on the lock.
mkfifo "$work/holder.fifo"
(
  exec 9<"$(cfg 3)"
  flock -x 9
  echo locked
  exec sleep 600
) >"$work/holder.fifo" &
holder_pid=$!
said=
read -r said <"$work/holder.fifo" || true
[ "$said" = locked ] && ok "node3's file is held (pid $holder_pid)" || fail "the holder said '$said'"

if refusal "$work/busy.json" vy 3 "$bin/vysetcnf" -s -ltime 90; then
  ok "vysetcnf refuses node3's held file: $(cat "$work/busy.json")"
else
  fail "vysetcnf wrote node3's held file"
fi
expect "held file: vysetcnf's message is 305, in use" - "[e['number'], 'in use' in e['text']]" '[305,true]' \
  "e=$work/busy.json"
# A set of just what differs is refused at threshold 50 and safety 20: the
# safety ratio is cleared by the threshold alone.
if refusal "$work/naive.json" env VY_HOME="$work/scratch/vy" KW_HOME="$work/scratch/kw" \
  "$bin/vysetcnf" -s -threshold 0 -safety 0; then
  ok "vysetcnf refuses -threshold 0 -safety 0 at threshold 50, safety 20: $(cat "$work/naive.json")"
else
  fail "vysetcnf took -threshold 0 -safety 0 at threshold 50, safety 20"
fi

second='{"ltime": 90, "threshold": 0, "safety": 0}'
play held "{\"wanted\": $second, \"retries\": 2}"
status held 2
expect "held file: exactly node3 failed" held "$(per_node "stats[h]['failures']")" \
  '{"node1":0,"node2":0,"node3":1}'
expect_same "held file: node3 fails with vysetcnf's own message" held \
  "{k: res('settings', 'node3')['message'][k] for k in ('number', 'site', 'text')}" e "e=$work/busy.json"
expect "held file: node3 tried three times (retries 2), the others once" held \
  "$(per_node "res('settings', h)['attempts']")" '{"node1":1,"node2":1,"node3":3}'
expect "held file: node1 and node2 changed" held "[stats[h]['changed'] for h in ('node1', 'node2')]" '[1,1]'
for n in 1 2; do
  holds "held file: node$n reached threshold 0, safety 0 in one run" "$n" '{"ltime":90,"safety":0,"threshold":0}'
done
judge
untouched "held file" drift 3

kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=
snap held

# ---- released: node3 converges, the others stay; what settings_info reads
play released "{\"wanted\": $second, \"info_on\": [\"node1\", \"node2\", \"node3\"]}"
status released 0
expect "released: only node3 changed" released "$(per_node "stats[h]['changed']")" \
  '{"node1":0,"node2":0,"node3":1}'
holds "released: node3 reached threshold 0, safety 0 in one run" 3 '{"ltime":90,"safety":0,"threshold":0}'
for n in $nodes; do
  expect "settings_info on node$n: options, fields and unit ids as vygetcnf --json" released \
    "[k for k in ('options', 'fields', 'unit_ids') if res('info', 'node$n')[k] != f[k]]" '[]' \
    "f=$(values "$n")"
  expect "settings_info on node$n: the file is valid, nothing pending, the service stopped" released \
    "[res('info', 'node$n')[k] for k in ('check', 'pending', 'service')]" \
    '[{"valid":true,"violations":[]},[],"stopped"]'
done
judge
untouched "released" held 1 2

# ---- node1's service running: at once and at the next start -------------
mkfifo "$work/service.fifo"
env VY_HOME="$work/node1/vy" KW_HOME="$work/node1/kw" "$bin/vyservice" run </dev/null >"$work/service.fifo" &
service_pid=$!
exec 7<"$work/service.fifo" # held open until it ends: it never writes to no reader
said=
read -r said <&7 || true
[ "$said" = ready ] && ok "node1's service runs (pid $service_pid)" || fail "node1's service said '$said'"

play service '{"wanted": {"ltime": 30, "schmax": 60}, "info_on": ["node1"]}'
status service 0
expect "service: node1 applied -ltime at once, -schmax waits for a restart" service \
  "{k: res('settings', 'node1')[k] for k in ('service', 'applied_at_once', 'pending_restart', 'restart_needed')}" \
  '{"applied_at_once":["-ltime"],"pending_restart":["-schmax"],"restart_needed":true,"service":"running"}'
for n in 2 3; do
  expect "service: node$n's service is stopped, nothing waits" service \
    "{k: res('settings', 'node$n')[k] for k in ('service', 'applied_at_once', 'pending_restart', 'restart_needed')}" \
    '{"applied_at_once":[],"pending_restart":[],"restart_needed":false,"service":"stopped"}'
done
expect "service: the module warned of nothing" service "$(per_node "res('settings', h).get('warnings', [])")" \
  '{"node1":[],"node2":[],"node3":[]}'
expect "service: the restart handler ran on node1 only" service "ran('restart the service')" '["node1"]'
for n in $nodes; do
  holds "service: node$n's file holds ltime 30, schmax 60" "$n" '{"ltime":30,"schmax":60}'
done
expect "service: settings_info names -schmax as pending on node1" service \
  "[res('info', 'node1')[k] for k in ('service', 'pending')]" \
  '["running",[{"file":60,"name":"-schmax","running":50}]]'
judge
markers=$(cd "$work" && echo node*/restart-requested)
[ "$markers" = "node1/restart-requested" ] && ok "service: the handler touched node1's marker only" ||
  fail "service: the handler's markers: $markers"
shown=$(vy 1 "$bin/vyservice" show | grep -E '^-(ltime|schmax) ' | tr '\n' ' ')
[ "$shown" = "-schmax 50 -ltime 30 " ] && ok "service: node1's service sees ltime 30 and still schmax 50" ||
  fail "service: node1's service shows: $shown"

kill "$service_pid"
wait "$service_pid" 2>/dev/null || true
service_pid=
exec 7<&-

finish
