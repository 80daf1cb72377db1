#!/usr/bin/env bash
# run-bench.sh <build dir> [runs] - whole-process timings of the command
# against vy_baseline, a minimal program that makes the same system calls.
#
# Installs the build into a scratch prefix (the command as users run it),
# makes a service home with a default configuration file, and times with
# vy_drive, the two programs taking turns:
#   - "vysetcnf -d" against "vy_baseline -d", and in the same turns
#     "vygetcnf ltime" (one value, read-only), "vygetcnf --check" (every rule
#     of the file) and "vygetcnf --plan ltime 60 ..." (a plan that prints a
#     line) against the same baseline;
#   - "vysetcnf -s -ltime V" against "vy_baseline -s V", V alternating
#     between 60 and 61 so that every run writes the file;
#   - "vysetcnf -r" against "vy_baseline -r";
#   - for the split: vy_linkonly, a program that loads libvysetcnfcom and
#     does nothing (what a program that calls the library pays to load it).
# Then the peak memory of a set on a configuration file of 64 MiB, and
# where a run's time goes: system calls (strace -c) and the dynamic
# loader's own statistics (LD_DEBUG=statistics).
#
# Environment: BENCH_DIR, the directory for the scratch files (default
# $TMPDIR or /tmp; the file system decides what an fsync costs);
# BENCH_TREE=build to time the programs of the build tree instead.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 <build dir> [runs]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-500}
drive=$build/bin/vy_drive
baseline=$build/bin/vy_baseline
for p in "$drive" "$baseline"; do
    [[ -x $p ]] || { echo "$0: $p is missing; build with -DVYSETCNF_BENCH=ON" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vybench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ ${BENCH_TREE:-install} == build ]]; then
    cmd=$build/bin/vysetcnf
    getcnf=$build/bin/vygetcnf
    linkonly=$build/bin/vy_linkonly
else
    cmake --install "$build" --prefix "$work/inst" >/dev/null
    cmake --install "$build" --prefix "$work/inst" --component bench >/dev/null
    cmd=$work/inst/bin/vysetcnf
    getcnf=$work/inst/bin/vygetcnf
    linkonly=$work/inst/bin/vy_linkonly
fi

export VY_HOME=$work/vy KW_HOME=$work/kw
unset VY_MSG_TRACE
mkdir -p "$VY_HOME/etc/group" "$KW_HOME"
"$cmd" -r

echo "vysetcnf benchmark: $runs runs each, scratch files on $(df -P "$work" | awk 'NR == 2 { print $1 }')" \
     "($(stat -f -c %T "$work"))"
echo "command: $cmd"
echo

declare -A median
# time_set GROUP...: the groups take turns, one run each (see drive.cpp).
time_set() {
    local line key
    while read -r line; do
        key=${line%% *}
        median[$key]=$(sed -n 's/.* median_us=\([0-9.]*\).*/\1/p' <<<"$line")
        awk -v label="${labels[$key]}" '{
            for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
            printf "  %-44s %9s %9s %9s\n", label, v["median_us"], v["p10_us"], v["p90_us"]
        }' <<<"$line"
    done < <("$drive" -n "$runs" -a 60 -a 61 -- "$@")
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
declare -A labels=(
    [base_d]="vy_baseline -d"
    [cmd_d]="vysetcnf -d"
    [get_one]="vygetcnf ltime"
    [get_check]="vygetcnf --check"
    [get_plan]="vygetcnf --plan ltime 60 wtime 40 threshold 0"
    [linkonly]="vy_linkonly (libvysetcnfcom loaded, no work)"
    [base_s]="vy_baseline -s 60|61"
    [cmd_s]="vysetcnf -s -ltime 60|61"
    [base_r]="vy_baseline -r"
    [cmd_r]="vysetcnf -r"
)

printf "  %-44s %9s %9s %9s\n" "microseconds per run" median p10 p90
time_set base_d "$baseline" -d --- cmd_d "$cmd" -d --- get_one "$getcnf" ltime \
    --- get_check "$getcnf" --check --- -x 1 get_plan "$getcnf" --plan ltime 60 wtime 40 threshold 0 \
    --- linkonly "$linkonly"
time_set base_s "$baseline" -s '{}' --- cmd_s "$cmd" -s -ltime '{}'
time_set base_r "$baseline" -r --- cmd_r "$cmd" -r

echo
echo "ratios of the medians"
echo "  vysetcnf -d / vy_baseline -d:            $(ratio "${median[cmd_d]}" "${median[base_d]}")"
echo "  vygetcnf ltime / vy_baseline -d:         $(ratio "${median[get_one]}" "${median[base_d]}")"
echo "  vygetcnf --check / vy_baseline -d:       $(ratio "${median[get_check]}" "${median[base_d]}")"
echo "  vygetcnf --plan / vy_baseline -d:        $(ratio "${median[get_plan]}" "${median[base_d]}")"
echo "  vysetcnf -s / vy_baseline -s:            $(ratio "${median[cmd_s]}" "${median[base_s]}")"
echo "  vysetcnf -r / vy_baseline -r:            $(ratio "${median[cmd_r]}" "${median[base_r]}")"
echo "  vy_linkonly / vy_baseline -d:            $(ratio "${median[linkonly]}" "${median[base_d]}")"

# A set on a file of 64 MiB (the record and a long tail, which the command
# keeps): one buffer of the file's size, and little else.
echo
big=$work/big
mkdir -p "$big/vy/etc/group" "$big/kw"
cp "$VY_HOME/etc/group/vysystem.cfg" "$big/vy/etc/group/vysystem.cfg"
truncate -s 64M "$big/vy/etc/group/vysystem.cfg"
rss=$(VY_HOME=$big/vy KW_HOME=$big/kw "$drive" -n 5 -a 60 -a 61 -- big "$cmd" -s -ltime '{}' |
      sed -n 's/.* maxrss_kb=\([0-9]*\).*/\1/p')
echo "peak memory of a set on a 64 MiB file:     ${rss} KiB (the file: 65536 KiB; $(( rss - 65536 )) KiB more)"
echo
echo "where the time goes"
if command -v strace >/dev/null; then
    calls() { # program args...: "total failed" system calls of one run
        strace -f -c -o "$work/strace.out" "$@" >/dev/null
        awk '$NF == "total" { print $(NF-2), ($(NF-1) ~ /^[0-9]+$/ ? $(NF-1) : 0) }' \
            "$work/strace.out"
    }
    printf "  %-44s %9s %9s\n" "system calls per run (strace -c)" total failed
    for entry in "vy_baseline -d|$baseline -d" "vysetcnf -d|$cmd -d" \
                "vygetcnf ltime|$getcnf ltime" "vygetcnf --check|$getcnf --check" \
                "vygetcnf --plan|$getcnf --plan ltime 60 wtime 40 threshold 0" \
                "vy_baseline -s|$baseline -s 62" "vysetcnf -s|$cmd -s -ltime 63" \
                "vy_baseline -r|$baseline -r" "vysetcnf -r|$cmd -r"; do
        label=${entry%%|*}
        read -r -a argv <<<"${entry#*|}"
        read -r total failed <<<"$(calls "${argv[@]}")"
        printf "  %-44s %9s %9s\n" "$label" "$total" "$failed"
    done
else
    echo "  (strace not installed: no system-call counts)"
fi
echo
# The loader counts processor cycles; the clock rate turns them into time.
mhz=$(awk -F: '/^cpu MHz/ { print $2 + 0; exit }' /proc/cpuinfo 2>/dev/null || true)
echo "  dynamic loader (LD_DEBUG=statistics, median of 21 runs; cycles at ${mhz:-?} MHz)"
printf "  %-44s %10s %10s %10s %8s\n" "" startup load reloc relocs
for entry in "vy_baseline -d|$baseline -d" "vysetcnf -d|$cmd -d" "vy_linkonly|$linkonly"; do
    label=${entry%%|*}
    read -r -a argv <<<"${entry#*|}"
    for _ in $(seq 21); do
        LD_DEBUG=statistics "${argv[@]}" 2>&1 >/dev/null | awk '
            /total startup time in dynamic loader:/ { s = $(NF-1) }
            /time needed to load objects:/ { l = $(NF-2) }
            /time needed for relocation:/ { r = $(NF-2) }
            /final number of relocations:/ { n = $NF }
            END { print s, l, r, n }'
    done | sort -n | awk -v label="$label" -v mhz="${mhz:-0}" 'NR == 11 {
        us = mhz > 0 ? sprintf(" (%.0f us)", $1 / mhz) : ""
        printf "  %-44s %10s %10s %10s %8s%s\n", label, $1, $2, $3, $4, us }'
done
