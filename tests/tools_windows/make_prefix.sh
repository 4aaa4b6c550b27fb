#!/bin/bash
# Makes the Wine prefix that the Windows tools' VM group copies into its guest (a fresh one
# there takes minutes under the emulated CPU; here a few seconds), with winebus told to leave
# SDL alone so that it serves the boards through hidraw.
# Usage: make_prefix.sh DIR
set -eu
dir=$1
rm -rf "$dir" "$dir.tmp"
export WINEPREFIX=$dir.tmp WINEDEBUG=-all
wineboot -i >/dev/null 2>&1
wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v "Enable SDL" /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w
mv "$dir.tmp" "$dir"
