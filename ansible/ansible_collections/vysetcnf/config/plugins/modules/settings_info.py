#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 vysetcnf developers
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings_info
short_description: Read the event-channel service's configuration, its check and what waits for a restart
version_added: 1.0.0
description:
  - Reads the configuration file C($VY_HOME/etc/group/vysystem.cfg) of a node through C(vygetcnf),
    which takes no lock and writes nothing.
  - Returns every option and field with the unit ids (C(vygetcnf --json)), the check of the whole
    file by the rules C(vysetcnf) keeps (C(vygetcnf --check --json)), what waits for the next start
    of the running service (its live configuration against the file) and the version of
    C(vygetcnf)'s schema.
  - The results are plain return values, not facts, as for every C(_info) module; register them.
author:
  - vysetcnf developers (@vysetcnf)
options:
  vy_home:
    description:
      - The service home. Defaults to C(VY_HOME) in the environment the module runs in (set it with
        the C(environment) keyword); the task fails when neither names one.
    type: path
  kw_home:
    description:
      - The product-family home. Defaults to C(KW_HOME) in the environment the module runs in; may
        be left unknown, as reading needs none.
    type: path
  bin_dir:
    description:
      - The folder that holds C(vygetcnf). By default it is looked for on the C(PATH).
    type: path
attributes:
  check_mode:
    description: Reads only, in check mode as always.
    support: full
  diff_mode:
    description: Changes nothing, so has no difference to show.
    support: none
notes:
  - The managed node needs Python 3 and the command C(vygetcnf) (the Debian package C(vysetcnf)).
seealso:
  - module: vysetcnf.config.settings
'''

EXAMPLES = r'''
- name: Read the configuration
  vysetcnf.config.settings_info:
  environment:
    VY_HOME: /srv/vy
  register: vy

- name: Say which nodes wait for a restart
  ansible.builtin.debug:
    msg: "{{ vy.pending | map(attribute='name') | join(' ') }}"
  when: vy.pending | length > 0

- name: Fail on a configuration that breaks a rule
  ansible.builtin.assert:
    that: vy.check.valid
    fail_msg: "{{ vy.check.violations }}"
'''

RETURN = r'''
options:
  description: Every option of C(vysetcnf) that takes a value, by its name (with the C(-)); a number,
    or a boolean for a yes/no option.
  returned: always
  type: dict
  sample: {"-schmax": 100, "-ltime": 60, "-discon": true}
fields:
  description: Every field of the record by its name, those that no option sets included.
  returned: always
  type: dict
  sample: {"shared_disk_path": "", "cluster_wait_mode": 0}
unit_ids:
  description: The unit ids defined, each with its C(index) and C(id).
  returned: always
  type: list
  elements: dict
  sample: [{"index": 0, "id": "UNIT0"}]
check:
  description: The check of the whole file, C(valid) and the C(violations), each with the C(subject)
    judged, the C(number) and C(site) of the message C(vysetcnf) would put (null where no option can
    break the rule) and its C(text).
  returned: always
  type: dict
  sample: {"valid": false, "violations": [{"subject": "-ltime 5000000", "number": 712, "site": 29,
           "text": "The value of \"-ltime\" is above its maximum 1000000."}]}
pending:
  description: What waits for the next start of the running service, each C(name) with the value
    the service C(running) uses and the one in the C(file); empty when the service is stopped or
    has no live configuration.
  returned: always
  type: list
  elements: dict
  sample: [{"name": "-logsize", "running": 1024, "file": 2048}]
service:
  description: The state of the service, C(running) or C(stopped); null when C(vygetcnf) cannot
    tell it for a file that breaks a rule.
  returned: always
  type: str
  sample: running
schema_version:
  description: The version of the layout of C(vygetcnf --schema).
  returned: always
  type: int
  sample: 1
config_path:
  description: The configuration file read.
  returned: always
  type: str
  sample: /srv/vy/etc/group/vysystem.cfg
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vysetcnf.config.plugins.module_utils.vycnf import VyCnf, home_params


def service_state(vy, module):
    """running or stopped, as vygetcnf's plan of nothing tells it; None when
    the file breaks a rule that even this plan meets."""
    nothing = os.path.join(module.tmpdir, 'nothing-wanted')
    with open(nothing, 'w'):
        pass
    rc, plan, err = vy.getcnf(['--plan', '--json', '--to', nothing], statuses=(0, 1, 2))
    return plan.get('service') if plan.get('service') in ('running', 'stopped') else None


def pending(vy, service):
    """The live configuration against the file, while the service runs (or
    may run: its state unknown, a live configuration there)."""
    if service == 'stopped' or not os.path.isfile(vy.live_path):
        return []
    rc, diff, err = vy.getcnf(['--file', vy.live_path, '--diff', vy.config_path, '--json'],
                              statuses=(0, 1))
    found = []
    for key in ('options', 'fields'):
        for d in diff.get(key) or []:
            found.append(dict(name=d.get('name'), running=d.get('value'), file=d.get('other')))
    return found


def main():
    module = AnsibleModule(argument_spec=home_params(), supports_check_mode=True)
    vy = VyCnf(module, kw_home_required=False)
    rc, values, err = vy.getcnf(['--json'])
    rc, check, err = vy.getcnf(['--check', '--json'], statuses=(0, 1))
    service = service_state(vy, module)
    module.exit_json(
        changed=False,
        options=values.get('options', {}),
        fields=values.get('fields', {}),
        unit_ids=values.get('unit_ids', []),
        check=dict(valid=bool(check.get('valid')), violations=check.get('violations') or []),
        pending=pending(vy, service),
        service=service,
        schema_version=vy.schema_version(),
        config_path=vy.config_path,
    )


if __name__ == '__main__':
    main()
