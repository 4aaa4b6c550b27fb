#!/bin/bash
# The test bed with its cache under /tmp, which the guest gets fresh: the kernel's modules,
# which live in the cache, must still reach the guest, where the gadget stack is loaded from
# them. The cache is made of hard links to the kernel already set up in the usual cache, so
# that nothing is downloaded; exit 77 (skipped) where that cache has no kernel or lies on
# another file system than /tmp.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usual=${KOLBIX_VM_CACHE:-$HOME/.cache/kolbix-vm}
cache=$(mktemp -d /tmp/kolbix-vm-cache.XXXXXX) || exit 1
trap 'rm -rf "$cache"' EXIT

linked=0
for ready in "$usual"/*/ready; do
  [ -f "$ready" ] || continue
  cp -al "$(dirname "$ready")" "$cache/" 2>/dev/null && linked=1
done
if [ "$linked" = 0 ]; then
  echo "no kernel in $usual to hard-link into $cache: skipped"
  exit 77
fi
# A copy, not a link: run-in-vm rewrites this file in its own cache.
[ -f "$usual/current" ] && cp "$usual/current" "$cache/current"

# The checkout itself may lie under /tmp too (a fresh clone there): name it for the guest.
KOLBIX_VM_CACHE=$cache "$here/run-in-vm" -t 300 -r "$(cd "$here/../.." && pwd)" /bin/bash -c '
  source "$1/guest-lib.sh" && kolbix_guest_setup && [ -e /sys/class/udc/dummy_udc.0 ]' \
  cache_in_tmp "$here"
rc=$?
[ "$rc" = 0 ] || echo "cache_in_tmp_test: the guest could not use the cache in $cache (status $rc)"
exit "$rc"
