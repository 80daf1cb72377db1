#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 vysetcnf developers
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Bring the event-channel service's configuration to wanted values
version_added: 1.0.0
description:
  - Takes the configuration file C($VY_HOME/etc/group/vysystem.cfg) of a node to the values wanted,
    through C(vysetcnf), in one checked step.
  - The module knows no option, range or rule itself. C(vygetcnf --plan --json) (or C(vygetcnf --to
    GOLDEN --json)) judges every wanted value as C(vysetcnf) would and gives the C(vysetcnf) command
    lines that reach the wanted state; the module runs these lines, without a shell, and nothing
    else.
  - When the node already holds every wanted value, nothing runs and nothing is written. When any
    wanted value is refused, or the state cannot be reached, nothing is written and the task fails
    with each problem, worded as C(vysetcnf) words its refusal.
  - While the service runs, C(vysetcnf) passes the changes of the class C(live) to it at once; those
    of the class C(restart) wait for its next start (I(pending_restart), I(restart_needed)).
  - A write that C(vysetcnf) refuses because another process holds the file, or because the file
    changed after it was read (message 305), is planned and run again, up to I(retries) times.
author:
  - vysetcnf developers (@vysetcnf)
options:
  options:
    description:
      - The wanted values, by the names of C(vysetcnf)'s options, with or without their C(-)
        (C(ltime) or C(-ltime)).
      - A value is a number, a boolean (for a yes/no option; written C(yes) or C(no)), or a string,
        passed as it is. C(vygetcnf) judges each value as C(vysetcnf) would; the module checks none.
      - Options that are not named keep their values.
      - C(vygetcnf --schema) and the manual page C(vysetcnf(1)) list the options.
    type: dict
  shared_disk_path:
    description:
      - The path of the service tree on a cluster's shared disk; an empty string for none.
      - Changes only while the service is stopped and no unit id is defined, as C(vysetcnf -f) and
        C(vysetcnf -cr) do.
    type: str
  cluster_wait_mode:
    description:
      - The cluster's wait mode (C(vysetcnf -w)). Needs a shared-disk path.
    type: bool
  golden:
    description:
      - A file on the managed node to take every value from, as C(vygetcnf --to) reads it. A
        configuration file of a reference node (every option and the cluster settings are wanted,
        and the fields that no command sets must already agree), or a listing as plain C(vygetcnf)
        prints it (C(-ltime 60) lines; a partial listing leaves the rest as it is).
      - Cannot be given with I(options), I(shared_disk_path) or I(cluster_wait_mode).
    type: path
  vy_home:
    description:
      - The service home. Defaults to C(VY_HOME) in the environment the module runs in (set it with
        the C(environment) keyword); the task fails when neither names one.
    type: path
  kw_home:
    description:
      - The product-family home, where C(vysetcnf) keeps its command history and finds the
        extension component. Defaults to C(KW_HOME) in the environment the module runs in; the task
        fails when neither names one.
    type: path
  bin_dir:
    description:
      - The folder that holds C(vysetcnf) and C(vygetcnf). By default they are looked for on the
        C(PATH).
    type: path
  retries:
    description:
      - How often a write refused because the file is in use, or changed after it was read, is
        planned and tried again, with a short pause before each try. C(0) tries once.
    type: int
    default: 5
attributes:
  check_mode:
    description: Plans and reports what would change; writes nothing.
    support: full
  diff_mode:
    description: One line C(NAME VALUE) per option or cluster setting that changes, before and after.
    support: full
notes:
  - Values take effect in the running service as C(vysetcnf) says; restart the service where
    I(restart_needed) is true, for example through a handler.
  - The managed node needs Python 3 and the commands C(vysetcnf) and C(vygetcnf) (the Debian package
    C(vysetcnf)); nothing else.
seealso:
  - module: vysetcnf.config.settings_info
'''

EXAMPLES = r'''
- name: Tune the event channels
  vysetcnf.config.settings:
    options:
      ltime: 60
      logsize: 2048
      chkcon: true
  environment:
    VY_HOME: /srv/vy
    KW_HOME: /srv/kw
  notify: Restart the event-channel service

- name: Take every value from the reference node's copy
  vysetcnf.config.settings:
    golden: /etc/vysetcnf/reference.cfg
    vy_home: /srv/vy
    kw_home: /srv/kw

- name: Put the service tree on the cluster's shared disk (service stopped)
  vysetcnf.config.settings:
    shared_disk_path: /shared/vy
    cluster_wait_mode: false
    vy_home: /srv/vy
    kw_home: /srv/kw
'''

RETURN = r'''
commands:
  description: The C(vysetcnf) runs, as argument vectors (C(vysetcnf) as the first word); those that
    ran, or, in check mode, those that would run.
  returned: always
  type: list
  elements: list
  sample: [["vysetcnf", "-s", "-ltime", "60", "-logsize", "2048"]]
lines:
  description: The same runs as command lines.
  returned: always
  type: list
  elements: str
  sample: ["vysetcnf -s -ltime 60 -logsize 2048"]
changes:
  description: What changes, as the plan gives it. The value before and after (a number, a boolean
    for a yes/no option, a string for the shared-disk path) and the class of the change, C(live)
    (reaches the running service at once), C(restart) (at its next start) or C(file).
  returned: always
  type: list
  elements: dict
  sample: [{"name": "-ltime", "before": 0, "after": 60, "class": "live"}]
applied_at_once:
  description: The names of the changes that the running service got at once (class C(live)); empty
    while the service is stopped.
  returned: always
  type: list
  elements: str
  sample: ["-ltime"]
pending_restart:
  description: The names of the changes of this task that wait for the next start of the running
    service (class C(restart)), as notice 723 of C(vysetcnf) names them; empty while the service is
    stopped. M(vysetcnf.config.settings_info) tells everything that waits, I(pending).
  returned: always
  type: list
  elements: str
  sample: ["-logsize"]
restart_needed:
  description: Whether I(pending_restart) names anything.
  returned: always
  type: bool
  sample: true
service:
  description: The state of the service when the plan was made, C(running) or C(stopped).
  returned: always
  type: str
  sample: running
notices:
  description: The notices of C(vysetcnf), each with its C(number), C(site), C(text) and C(severity).
  returned: always
  type: list
  elements: dict
  sample: [{"number": 723, "site": 31, "severity": "NOTICE",
            "text": "The changes are stored and passed to the running service; these options take effect at its next start: -logsize"}]
attempts:
  description: How often the runs were tried; more than 1 when a write was refused because the file
    was in use or changed after it was read, and planned again. 0 when nothing had to run, or in
    check mode.
  returned: always
  type: int
  sample: 1
config_path:
  description: The configuration file planned for.
  returned: always
  type: str
  sample: /srv/vy/etc/group/vysystem.cfg
problems:
  description: Why the wanted state cannot be reached, when the plan found problems; each with the
    C(subject) judged, the C(number) and C(site) of the message C(vysetcnf) would put (null for a
    rule that no option can break) and its C(text).
  returned: failure
  type: list
  elements: dict
  sample: [{"subject": "ltime 5000000", "number": 712, "site": 29,
            "text": "The value of \"-ltime\" is above its maximum 1000000."}]
message:
  description: The error of C(vysetcnf) (or C(vygetcnf)) that failed the task, with its C(number),
    C(site), C(text) and C(severity).
  returned: failure
  type: dict
  sample: {"number": 305, "site": 66, "severity": "ERROR",
           "text": "Input or output on \"/srv/vy/etc/group/vysystem.cfg\" failed: the file is in use by another process (errno 16)."}
stderr:
  description: The standard error of the command that failed.
  returned: failure
  type: str
'''

import os
import shlex
import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vysetcnf.config.plugins.module_utils.vycnf import (
    OWN_OPTION_PREFIX, VyCnf, as_word, first_error, home_params, is_retryable, parse_messages,
    restart_names, shown)

# vygetcnf's names of the two cluster settings in a plan.
PATH_NAME = 'shared_disk_path'
WAIT_NAME = 'cluster_wait_mode'
# vysetcnf wrote the file, but the running service did not get its values.
FILE_WRITTEN = 725


def pause(attempt):
    """The pause before the attempt-th new try: short, a little longer each
    time."""
    time.sleep(min(0.5 * attempt, 2.0))


class Settings(object):

    def __init__(self, module):
        self.module = module
        self.vy = VyCnf(module, kw_home_required=True)
        self.ran = []          # the argument vectors run, in order
        self.lines = []        # the same as vygetcnf writes them as lines
        self.changes = []      # merged over the plans that were run
        self.notices = []
        self.service = None
        self.expected_restart = []
        self.attempts = 0      # how often the runs were tried

    def fail(self, msg, **extra):
        self.module.fail_json(msg=msg, **self.result(**extra))

    def plan_args(self):
        p = self.module.params
        if p['golden'] is not None:
            return ['--json', '--to', p['golden']]
        words = []
        for name, value in (p['options'] or {}).items():
            word = as_word(value)
            if word is None:
                self.fail('options: the value of %s is %r; give a number, a boolean or a string'
                          % (name, value))
            words += [name[1:] if name.startswith('-') else name, word]
        if p['shared_disk_path'] is not None:
            words += [PATH_NAME, p['shared_disk_path']]
        if p['cluster_wait_mode'] is not None:
            words += [WAIT_NAME, as_word(p['cluster_wait_mode'])]
        for word in words:
            if word.startswith(OWN_OPTION_PREFIX):
                self.fail('%r cannot be passed to vygetcnf: a word beginning with %s is one of its '
                          'own options (and vysetcnf takes no value beginning with -)'
                          % (word, OWN_OPTION_PREFIX))
        if not words:
            return None
        return ['--plan', '--json'] + words

    def plan(self, args):
        """vygetcnf's plan: (status, the plan)."""
        if args is None:  # nothing wanted: an empty plan, and the service's state
            args = ['--plan', '--json', '--to', self.empty_list()]
        rc, data, err = self.vy.getcnf(args, statuses=(0, 1, 2), need_object=False,
                                       **self.result())
        if not isinstance(data, dict):
            self.vy.fail_run(['vygetcnf'] + args, rc, '', err,
                             None if rc == 2 else 'vygetcnf printed no plan', **self.result())
        if rc == 2:
            problems = data.get('problems') or []
            told = '; '.join(problem_line(p) for p in problems) or err.strip()
            self.fail('The wanted values cannot be reached; nothing was written: ' + told,
                      problems=problems, stderr=err)
        self.service = data.get('service')
        return rc, data

    def empty_list(self):
        path = os.path.join(self.module.tmpdir, 'nothing-wanted')
        with open(path, 'w'):
            pass
        return path

    def take_changes(self, plan):
        for change in plan.get('changes') or []:
            for known in self.changes:
                if known['name'] == change['name']:
                    known['after'] = change.get('after')
                    break
            else:
                self.changes.append(dict(change))

    def restart_from_plan(self, plan):
        if plan.get('service') != 'running':
            return []
        return [c['name'] for c in plan.get('changes') or [] if c.get('class') == 'restart']

    def run_plan(self, plan):
        """Runs each of the plan's commands, in order, until one fails: None
        when all succeeded, else (argv, rc, stderr, the error message)."""
        commands = plan.get('commands') or []
        lines = plan.get('lines') or []
        failed = None
        for i, argv in enumerate(commands):
            if not argv or argv[0] != 'vysetcnf':
                self.fail('vygetcnf planned a run of %r, not of vysetcnf' % (argv,))
            rc, out, err = self.vy.run(argv)
            messages = parse_messages(err)
            self.notices += [notice(m) for m in messages if m['severity'] == 'NOTICE']
            message = first_error(messages) if rc != 0 else None
            if rc == 0 or (message is not None and message['number'] == FILE_WRITTEN):
                self.ran.append(list(argv))
                self.lines.append(lines[i] if i < len(lines) else command_line(argv))
            if rc != 0:
                failed = (argv, rc, err, message)
                break
        if self.ran:
            self.take_changes(plan)
        return failed

    def apply(self):
        args = self.plan_args()
        retries = self.module.params['retries']
        if retries < 0:
            self.fail('retries is %d; give 0 or more' % retries)
        attempt = 0
        while True:
            rc, plan = self.plan(args)
            if rc == 0:
                return
            if self.module.check_mode:
                self.ran = [list(a) for a in plan.get('commands') or []]
                self.lines = list(plan.get('lines') or [])
                self.take_changes(plan)
                self.expected_restart = self.restart_from_plan(plan)
                return
            planned_restart = self.restart_from_plan(plan)
            self.attempts = attempt + 1
            failed = self.run_plan(plan)
            if failed is None:
                self.expected_restart += [n for n in planned_restart
                                          if n not in self.expected_restart]
                return
            argv, rc, err, message = failed
            if is_retryable(message) and attempt < retries:
                attempt += 1
                pause(attempt)
                continue
            if message is not None:
                why = '%d: %s (site %d)' % (message['number'], message['text'], message['site'])
            else:
                why = err.strip() or 'exit status %d' % rc
            tries = ' (tried %d times)' % (attempt + 1) if attempt else ''
            self.fail('%s failed%s: %s' % (command_line(argv), tries, why),
                      message=message, stderr=err, rc=rc, cmd=argv)

    def pending_restart(self, final):
        """What waits for the service's next start: as the plan expects it,
        and, once vysetcnf has run, as its notice 723 names it."""
        if not final or self.module.check_mode or not self.ran:
            return list(self.expected_restart)
        told = restart_names(self.notices)
        if set(told) != set(self.expected_restart):
            self.module.warn('vysetcnf named %s as waiting for the next start of the service, the '
                             'plan %s; the service may have started or stopped meanwhile'
                             % (' '.join(told) or 'nothing', ' '.join(self.expected_restart) or 'nothing'))
        return told

    def result(self, final=False, **extra):
        running = self.service == 'running'
        pending = self.pending_restart(final)
        result = dict(
            changed=bool(self.ran),
            commands=self.ran,
            lines=self.lines,
            changes=self.changes,
            applied_at_once=[c['name'] for c in self.changes
                             if running and c.get('class') == 'live'],
            pending_restart=pending,
            restart_needed=bool(pending),
            service=self.service,
            notices=self.notices,
            attempts=self.attempts,
            config_path=self.vy.config_path,
        )
        result.update(extra)
        return result

    def diff(self):
        return dict(
            before_header=self.vy.config_path,
            after_header=self.vy.config_path,
            before=''.join('%s %s\n' % (c['name'], shown(c.get('before'))) for c in self.changes),
            after=''.join('%s %s\n' % (c['name'], shown(c.get('after'))) for c in self.changes),
        )


def problem_line(p):
    if p.get('number') is None:
        return '%s: %s' % (p.get('subject'), p.get('text'))
    return '%s: %s: %s (site %s)' % (p.get('subject'), p.get('number'), p.get('text'), p.get('site'))


def notice(m):
    return dict(number=m['number'], site=m['site'], text=m['text'], severity=m['severity'])


def command_line(argv):
    return ' '.join(shlex.quote(w) for w in argv)


def main():
    argument_spec = dict(
        options=dict(type='dict'),
        shared_disk_path=dict(type='str'),
        cluster_wait_mode=dict(type='bool'),
        golden=dict(type='path'),
        retries=dict(type='int', default=5),
    )
    argument_spec.update(home_params())
    module = AnsibleModule(
        argument_spec=argument_spec,
        mutually_exclusive=[
            ('golden', 'options'),
            ('golden', 'shared_disk_path'),
            ('golden', 'cluster_wait_mode'),
        ],
        supports_check_mode=True,
    )
    settings = Settings(module)
    settings.apply()
    result = settings.result(final=True)
    if module._diff and settings.changes:
        result['diff'] = settings.diff()
    module.exit_json(**result)


if __name__ == '__main__':
    main()
