#!/bin/bash
# Guest side of a Python group: the gadget stack, then every case of the group's script in one
# Python run (started in the script's folder, with the test bed's modules on PYTHONPATH), and
# how long the cases took. Exits with the script's status.
# Usage: run-group.sh WHAT SCRIPT.py [ARGS...]   (WHAT names the cases in the closing line)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/guest-lib.sh"
what=$1 script=$2
shift 2
kolbix_guest_setup || exit 1
kolbix_run_cases "$what" "$script" "$@"
