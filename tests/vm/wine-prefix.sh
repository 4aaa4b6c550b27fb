#!/bin/bash
# wine-prefix.sh DIR: makes, once, the Wine prefix that the test bed's guests run Windows
# programs in (wine-guest.sh shows it to them writable). Made on the host, where `wineboot -i`
# takes seconds instead of the minute it takes under the guest's TCG; with winebus's SDL bus
# off, since Wine 8 starts its hidraw bus (the boards) only without it. A stamp file marks a
# finished prefix, so an interrupted run makes it again.
set -euo pipefail
dir=$(realpath -m "$1")  # Wine takes an absolute WINEPREFIX only
[ -f "$dir/.kolbix-ready" ] && exit 0
command -v wine >/dev/null || { echo "wine-prefix: no wine (apt-get install wine wine64)" >&2; exit 1; }
rm -rf "$dir"
mkdir -p "$dir"
export WINEPREFIX=$dir WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD \
  /d 0 /f >/dev/null 2>&1
wineserver -w
touch "$dir/.kolbix-ready"
