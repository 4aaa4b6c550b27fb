#!/bin/bash
# Runs host_loader_test.py in a network namespace of its own (fixed remote-control ports,
# and the X server's abstract socket, are then the test's alone). Exit 77 (skipped) where no
# namespace can be made, as for a user without the right to.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! unshare -n true 2>/dev/null; then
  echo "no network namespace available: skipped"
  exit 77
fi
exec unshare -n /bin/bash -c 'ip link set lo up && cd "$1" && shift && exec /usr/bin/python3 -B host_loader_test.py "$@"' \
  host_loader "$here" "$@"
