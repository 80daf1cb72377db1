#!/usr/bin/env python3
# Copyright: 2026 vysetcnf developers
# SPDX-License-Identifier: MIT
"""Judges the checks that tests/scripts/ansible_fleet.sh makes of its runs
of tests/ansible/fleet.yml and of the nodes' files, all of them in one go.

  fleet_results.py CHECKS

CHECKS holds one check a line, its fields separated by tabs:
  TEXT  RUN.json or -  EXPR  = or ~  WANTED  NAME=FILE.json ...
and for each, in order, a line "ok<TAB>TEXT" or "fail<TAB>TEXT: why" is
printed: the value of the Python expression EXPR, as compact JSON with
sorted keys, must be the text WANTED (=), or the value of the expression
WANTED (~).  RUN.json is what the fleet_json callback printed.  The
expressions see
  stats            the play recap, {HOST: {"ok", "changed", "failures", ...}}
  res(TASK, HOST)  the result of the task (or handler) named TASK on HOST,
                   None when it has none
  ran(TASK)        the hosts with a result of TASK that did not skip it, sorted
  NAME             the JSON of each FILE.json of "names"
"""

import json
import sys


def load_run(path):
    if path is None:
        return {'plays': [], 'stats': {}}
    with open(path) as f:
        text = f.read()
    try:
        return json.loads(text)
    except ValueError as e:
        raise ValueError('%s holds no run (%s): %s' % (path, e, text[:400].replace('\n', ' ')))


def scope(run, names):
    tasks = [t for play in run['plays'] for t in play['tasks']]

    def res(task, host):
        for t in tasks:
            if t['name'] == task and host in t['hosts']:
                return t['hosts'][host]
        return None

    def ran(task):
        return sorted(h for t in tasks if t['name'] == task
                      for h, r in t['hosts'].items() if not r.get('skipped'))

    # Globals, so that comprehensions in an expression see them too.
    found = dict(stats=run['stats'], res=res, ran=ran, __builtins__=__builtins__)
    for name, path in names.items():
        with open(path) as f:
            found[name] = json.load(f)
    return found


def compact(value):
    return json.dumps(value, sort_keys=True, separators=(',', ':'))


def judge(run, expr, kind, wanted, names, runs):
    if run not in runs:
        runs[run] = load_run(None if run == '-' else run)
    names = scope(runs[run], dict(n.split('=', 1) for n in names))
    got = compact(eval(expr, names))
    if kind == '~':
        wanted = compact(eval(wanted, names))
    if got == wanted:
        return None
    return '%s is %s, not %s' % (expr, got, wanted)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    runs = {}
    with open(argv[1]) as f:
        for line in f:
            text, run, expr, kind, wanted, *names = line.rstrip('\n').split('\t')
            try:
                why = judge(run, expr, kind, wanted, names, runs)
            except Exception as e:  # the check fails, saying why
                why = '%s: %s: %s' % (expr, type(e).__name__, e)
            print('ok\t%s' % text if why is None else 'fail\t%s: %s' % (text, why.replace('\n', '\\n')))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
