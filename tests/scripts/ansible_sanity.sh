#!/usr/bin/env bash
# The Ansible collection passes ansible-test sanity as far as it runs
# offline with Debian's packages (scripts/ansible-sanity says which tests
# ran), so that a module that breaks Ansible's conventions fails the tests.
#   ansible_sanity.sh <build dir> <source dir>
set -euo pipefail
src="$(cd "$2" && pwd)"
if "$src/scripts/ansible-sanity"; then
  echo "1 passed, 0 failed"
else
  echo "0 passed, 1 failed"
  exit 1
fi
