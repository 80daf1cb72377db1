# -*- coding: utf-8 -*-
# Copyright: 2026 vysetcnf developers
# SPDX-License-Identifier: MIT
"""What the modules of vysetcnf.config share: finding vysetcnf and vygetcnf,
running them without a shell in the service home's environment, reading
vygetcnf's JSON and the numbered messages both commands put on standard
error.

Nothing here knows an option, a range or a rule of the command: the option
names, their classes, the plans and the judgement of every value come from
vygetcnf at run time.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import re

# "vysetcnf: ERROR: 305: Input or output on ... failed: ... (site 66)"
MESSAGE_LINE = re.compile(
    r'^(?P<command>[^:\s]+): (?P<severity>[A-Z]+): (?P<number>\d+): '
    r'(?P<text>.*) \(site (?P<site>\d+)\)$')

CONFIG_FILE = os.path.join('etc', 'group', 'vysystem.cfg')
LIVE_FILE = os.path.join('var', 'vylive.cfg')

# The notice that names what a set stored for the running service's next
# start, and the words after which it lists the option names.
RESTART_NOTICE = 723
RESTART_NOTICE_LEAD = 'next start:'

# On vygetcnf's command line a word that begins with "--" is one of its own
# options, never a wanted name or value.
OWN_OPTION_PREFIX = '--'


def home_params():
    """The parameters both modules take to find the service."""
    return dict(
        vy_home=dict(type='path'),
        kw_home=dict(type='path'),
        bin_dir=dict(type='path'),
    )


def parse_messages(text):
    """Each numbered message line of a command's standard error, as a dict
    {command, severity, number, text, site}; other lines are left out."""
    found = []
    for line in (text or '').splitlines():
        m = MESSAGE_LINE.match(line.rstrip('\r'))
        if m:
            found.append(dict(command=m.group('command'),
                              severity=m.group('severity'),
                              number=int(m.group('number')),
                              text=m.group('text').rstrip(),
                              site=int(m.group('site'))))
    return found


def first_error(messages):
    """The first ERROR of the messages as {number, site, text, severity}, or
    None."""
    for m in messages:
        if m['severity'] == 'ERROR':
            return dict(number=m['number'], site=m['site'], text=m['text'],
                        severity=m['severity'])
    return None


def is_retryable(message):
    """A write refused because another process holds the file, or because
    the file changed after it was read: planning again and running again is
    the remedy vysetcnf itself names."""
    if message is None or message['number'] != 305:
        return False
    text = message['text']
    return 'in use' in text or 'changed by another command since it was read' in text


def restart_names(notices):
    """The option names that notices 723 list, in order, each once."""
    names = []
    for n in notices:
        if n['number'] != RESTART_NOTICE:
            continue
        text = n['text']
        at = text.find(RESTART_NOTICE_LEAD)
        listed = text[at + len(RESTART_NOTICE_LEAD):] if at >= 0 else ''
        for name in listed.split():
            if name not in names:
                names.append(name)
    return names


def as_word(value):
    """A wanted value as the text vygetcnf and vysetcnf take: yes or no for a
    boolean, digits for an integer, a string as it is (any other number as
    Python writes it, for vygetcnf to judge); None for what has no text."""
    if isinstance(value, bool):
        return 'yes' if value else 'no'
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, str):
        return value
    return None


def shown(value):
    """A value of vygetcnf's JSON as its listing shows it: yes/no, digits,
    text ("" for an empty one)."""
    if isinstance(value, bool):
        return 'yes' if value else 'no'
    if value is None:
        return ''
    if isinstance(value, str):
        return value if value != '' else '""'
    return str(value)


class VyCnf(object):
    """vygetcnf and vysetcnf of one service home, run for a module."""

    def __init__(self, module, kw_home_required):
        self.module = module
        params = module.params
        self.vy_home = params.get('vy_home') or os.environ.get('VY_HOME') or None
        self.kw_home = params.get('kw_home') or os.environ.get('KW_HOME') or None
        if self.vy_home is None:
            module.fail_json(msg='The service home is unknown: give vy_home, or set VY_HOME in '
                                 'the environment of the task (the environment keyword).')
        if kw_home_required and self.kw_home is None:
            module.fail_json(msg='The product-family home is unknown: give kw_home, or set KW_HOME '
                                 'in the environment of the task (the environment keyword).')
        self.bin_dir = params.get('bin_dir')
        self.config_path = os.path.join(self.vy_home, CONFIG_FILE)
        self.live_path = os.path.join(self.vy_home, LIVE_FILE)
        self._paths = {}

    def env(self):
        env = dict(VY_HOME=self.vy_home)
        if self.kw_home is not None:
            env['KW_HOME'] = self.kw_home
        return env

    def program(self, name):
        """The path of vygetcnf or vysetcnf: in bin_dir when given, else on
        the PATH (and the system's sbin folders)."""
        if name in self._paths:
            return self._paths[name]
        if self.bin_dir:
            path = os.path.join(self.bin_dir, name)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                self.module.fail_json(msg='%s is not an executable file (bin_dir)' % path)
        else:
            path = self.module.get_bin_path(name)
            if path is None:
                self.module.fail_json(msg='%s is not on the PATH of the node; install the package '
                                          'vysetcnf, or give bin_dir' % name)
        self._paths[name] = path
        return path

    def run(self, argv):
        """(rc, stdout, stderr) of one run, argv[0] a program's name; no
        shell."""
        args = [self.program(argv[0])] + list(argv[1:])
        return self.module.run_command(args, environ_update=self.env(), check_rc=False,
                                       expand_user_and_vars=False)

    def getcnf(self, args, statuses=(0,), need_object=True, **fail_extra):
        """vygetcnf with args: (rc, the JSON it printed, stderr).  An exit
        status outside statuses fails the module, with vygetcnf's own error
        lines; so does output that is no JSON object, unless need_object is
        false (then None stands for no output)."""
        rc, out, err = self.run(['vygetcnf'] + list(args))
        data = None
        if out.strip():
            try:
                data = json.loads(out)
            except ValueError as e:
                self.fail_run(['vygetcnf'] + list(args), rc, out, err,
                              'vygetcnf printed no JSON (%s)' % e, **fail_extra)
        if rc not in statuses:
            self.fail_run(['vygetcnf'] + list(args), rc, out, err, None, **fail_extra)
        if need_object and not isinstance(data, dict):
            self.fail_run(['vygetcnf'] + list(args), rc, out, err,
                          'vygetcnf printed no JSON object', **fail_extra)
        return rc, data, err

    def fail_run(self, argv, rc, out, err, why, **extra):
        lines = [line for line in (err or '').splitlines() if line.strip()]
        msg = why or ('; '.join(lines) if lines else '%s exited with status %d' % (argv[0], rc))
        message = first_error(parse_messages(err))
        extra.setdefault('message', message)
        self.module.fail_json(msg=msg, rc=rc, stdout=out, stderr=err, cmd=list(argv), **extra)

    def schema_version(self):
        rc, data, err = self.getcnf(['--schema'])
        return data.get('schema_version')
