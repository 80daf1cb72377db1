# -*- coding: utf-8 -*-
# Copyright: 2026 vysetcnf developers
# SPDX-License-Identifier: MIT
"""A stdout callback for tests/scripts/ansible_fleet.sh: the whole run as
one JSON object on standard output when it ends, so that a test reads each
host's result of each task and the play recap.  ansible-core alone brings
no such callback.

  {"plays": [{"name": ..., "tasks": [{"name": ..., "handler": bool,
                                      "hosts": {HOST: RESULT}}]}],
   "stats": {HOST: {"ok": .., "changed": .., "failures": .., ...}}}

A task that ran on no host has "hosts": {}.  Warnings and deprecations go
to standard error as ansible puts them.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = '''
    name: fleet_json
    type: stdout
    short_description: the run as one JSON object, for the fleet test
    description:
      - Collects every host's result of every task and handler and prints them with the play
        recap as one JSON object when the run ends.
'''

import json
import sys

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):

    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'stdout'
    CALLBACK_NAME = 'fleet_json'

    def __init__(self, display=None):
        super(CallbackModule, self).__init__(display)
        self.plays = []

    def _task(self, task, handler):
        if not self.plays:
            self.plays.append(dict(name=None, tasks=[]))
        self.plays[-1]['tasks'].append(dict(name=task.get_name(), handler=handler, hosts={}))

    def v2_playbook_on_play_start(self, play):
        self.plays.append(dict(name=play.get_name(), tasks=[]))

    def v2_playbook_on_task_start(self, task, is_conditional):
        self._task(task, False)

    def v2_playbook_on_handler_task_start(self, task):
        self._task(task, True)

    def _record(self, result, **status):
        if not self.plays or not self.plays[-1]['tasks']:
            return
        recorded = dict(result._result)
        recorded.update(status)
        self.plays[-1]['tasks'][-1]['hosts'][result._host.get_name()] = recorded

    def v2_runner_on_ok(self, result, **kwargs):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_playbook_on_stats(self, stats):
        recap = dict((host, stats.summarize(host)) for host in sorted(stats.processed))
        sys.stdout.write(json.dumps(dict(plays=self.plays, stats=recap), default=str, sort_keys=True))
        sys.stdout.write('\n')
        sys.stdout.flush()
