#!/usr/bin/env bash
# ansible-bench.sh <build dir> [nodes] - what the Ansible module
# vysetcnf.config.settings costs a fleet when there is nothing to change,
# against the least a playbook can do on each node: run one command.
#
# Makes NODES service homes (default 20) in a scratch folder, each with a
# default configuration file, and an inventory of as many hosts, all on this
# machine (ansible_connection=local), each host with its own homes; Ansible
# runs with its default settings (5 forks) but for the Python interpreter,
# which is named so that no run spends time looking for it.  A first run of
# the settings module brings every node to the wanted values (not timed);
# then, taking turns, each timed BENCH_RUNS times (default 5):
#   (a) the settings module with the same values: nothing to change, no
#       node changed (checked);
#   (b) ansible.builtin.command "vygetcnf ltime" on each node, VY_HOME set
#       per host through the environment keyword;
#   (c) a play with no task, for what any run costs before its first task.
# Prints the medians, the ratio (a)/(b), and the same ratio without (c).
# Then, on one node, the processes that each task starts (strace -f, when
# strace is installed), which is where a task's time goes.
#
# The collection is the source tree's (ansible/); the commands are the
# build's, installed into the scratch folder as users run them, or those of
# the build tree with BENCH_TREE=build.  BENCH_DIR: the folder for the
# scratch files (default $TMPDIR or /tmp).
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 <build dir> [nodes]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
nodes=${2:-20}
runs=${BENCH_RUNS:-5}
source=$(cd "$(dirname "$0")/.." && pwd)
[[ $nodes =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] ||
    { echo "$0: nodes and BENCH_RUNS are counts" >&2; exit 2; }
command -v ansible-playbook >/dev/null ||
    { echo "$0: ansible-playbook is missing (scripts/deps ansible installs it)" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vyansible.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ ${BENCH_TREE:-install} == build ]]; then
    bin=$build/bin
else
    cmake --install "$build" --prefix "$work/inst" --component command >/dev/null
    bin=$work/inst/bin
fi
for p in vysetcnf vygetcnf; do
    [[ -x $bin/$p ]] || { echo "$0: $bin/$p is missing" >&2; exit 1; }
done

# The nodes, each with a default file, and the inventory.
python=/usr/bin/python3
{
    echo "[nodes]"
    for ((i = 1; i <= nodes; ++i)); do
        node=$(printf 'node%03d' "$i")
        mkdir -p "$work/$node/vy/etc/group" "$work/$node/kw"
        VY_HOME=$work/$node/vy KW_HOME=$work/$node/kw "$bin/vysetcnf" -r
        echo "$node vy_home=$work/$node/vy kw_home=$work/$node/kw"
    done
    echo
    echo "[nodes:vars]"
    echo "ansible_connection=local"
    echo "ansible_python_interpreter=$python"
    echo "bin_dir=$bin"
} >"$work/inventory"

cat >"$work/settings.yml" <<'EOF'
- name: The wanted values
  hosts: nodes
  gather_facts: false
  tasks:
    - name: Bring the configuration to the wanted values
      vysetcnf.config.settings:
        options:
          ltime: 60
          logsize: 2048
          chkcon: true
        bin_dir: "{{ bin_dir }}"
      environment:
        VY_HOME: "{{ vy_home }}"
        KW_HOME: "{{ kw_home }}"
EOF
cat >"$work/command.yml" <<'EOF'
- name: One command on each node
  hosts: nodes
  gather_facts: false
  tasks:
    - name: Read one value
      ansible.builtin.command: "{{ bin_dir }}/vygetcnf ltime"
      changed_when: false
      environment:
        VY_HOME: "{{ vy_home }}"
        KW_HOME: "{{ kw_home }}"
EOF
cat >"$work/empty.yml" <<'EOF'
- name: Nothing on each node
  hosts: nodes
  gather_facts: false
  tasks: []
EOF

# Ansible with its defaults: no configuration file but an empty one, its
# own files in the scratch folder, the collection from the source tree.
: >"$work/ansible.cfg"
for var in $(compgen -e | grep '^ANSIBLE_'); do unset "$var"; done
export ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/ansible-home
export ANSIBLE_REMOTE_TEMP=$work/node-tmp   # the nodes' ~/.ansible/tmp, kept here too
export ANSIBLE_COLLECTIONS_PATH=$source/ansible ANSIBLE_NOCOLOR=1
cd "$work"

# play NAME: runs NAME.yml once, its output in NAME.log; prints the
# wall-clock milliseconds.  Every host must end ok, unreachable and failed
# never; CHANGED is the changed count every host must show ("-" for a play
# that has no task, and so no host in its recap).
play() {
    local name=$1 changed=$2 start end
    start=$(date +%s%N)
    ansible-playbook -i inventory "$name.yml" >"$name.log" 2>&1 ||
        { cat "$name.log" >&2; echo "$0: $name.yml failed" >&2; exit 1; }
    end=$(date +%s%N)
    [[ $changed == - ]] && { echo $(((end - start) / 1000000)); return; }
    local recap
    recap=$(sed -n '/^PLAY RECAP/,$p' "$name.log" | grep -c -E "^node[0-9]+ +: ok=[0-9]+ +changed=$changed +unreachable=0 +failed=0 ")
    [[ $recap == "$nodes" ]] ||
        { cat "$name.log" >&2; echo "$0: $name.yml: not every node ended with changed=$changed" >&2; exit 1; }
    echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Ansible benchmark: $nodes nodes on this machine (ansible_connection=local), default forks;"
version=$(ansible-playbook --version)
echo "${version%%$'\n'*}, $("$python" --version); $runs timed runs each, taking turns"
echo "commands: $bin"
echo "first run of the settings module: $(play settings 1) ms, every node changed"
for ((i = 1; i <= nodes; ++i)); do
    node=$(printf 'node%03d' "$i")
    [[ $(VY_HOME=$work/$node/vy "$bin/vygetcnf" ltime logsize chkcon | tr '\n' ' ') == "60 2048 yes " ]] ||
        { echo "$0: the first run did not bring $node to the wanted values" >&2; exit 1; }
done
play command 0 >/dev/null     # warms the caches the same for (b) and (c)
declare -a a b c
for ((r = 1; r <= runs; ++r)); do
    a+=("$(play settings 0)")
    b+=("$(play command 0)")
    c+=("$(play empty -)")
done
ma=$(median "${a[@]}")
mb=$(median "${b[@]}")
mc=$(median "${c[@]}")
echo
printf '  %-56s %8s  (runs: %s)\n' "run" "median" "ms"
printf '  %-56s %8s  (%s)\n' "(a) vysetcnf.config.settings, nothing to change" "$ma" "${a[*]}"
printf '  %-56s %8s  (%s)\n' "(b) ansible.builtin.command: vygetcnf ltime" "$mb" "${b[*]}"
printf '  %-56s %8s  (%s)\n' "(c) a play with no task" "$mc" "${c[*]}"
echo
awk -v a="$ma" -v b="$mb" -v c="$mc" -v n="$nodes" 'BEGIN {
    printf "  ratio (a)/(b): %.2f\n", a / b
    if (b > c)
        printf "  the tasks alone, (a - c)/(b - c): %.2f (%.0f ms against %.0f ms a node)\n",
               (a - c) / (b - c), (a - c) / n, (b - c) / n
}'

# Where a task's time goes: the programs that one task starts on one node,
# beyond those of the play with no task (Ansible's own start).
if command -v strace >/dev/null; then
    echo
    echo "programs one task starts on one node (strace -f -e execve; a play with no task subtracted):"
    for name in empty settings command; do
        strace -f -qq -e trace=execve -e signal=none -o "$work/$name.strace" \
            ansible-playbook -i inventory --limit node001 "$name.yml" >"$work/$name.one.log" 2>&1 ||
            { cat "$work/$name.one.log" >&2; exit 1; }
        sed -n 's/.*execve("\([^"]*\)".*= 0$/\1/p' "$work/$name.strace" | xargs -r -n1 basename |
            sort | uniq -c >"$work/$name.programs"
    done
    for name in settings command; do
        awk 'NR == FNR { base[$2] = $1; next }
             { n = $1 - base[$2]; if (n > 0) { total += n; list = list sprintf("%s%d %s", sep, n, $2); sep = ", " } }
             END { printf "  %-9s %2d: %s\n", FILENAME ~ /settings/ ? "settings" : "command", total, list }' \
            "$work/empty.programs" "$work/$name.programs"
    done
fi
