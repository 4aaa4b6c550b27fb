#!/bin/bash
# Guest side of the Windows tools' VM group: the gadget stack, then every case in one Python run.
# Usage: run.sh PREFIX KOLBIX_REBOOT_EXE KOLBIX_POST_COMPILE_EXE [KOLBIX]
here=$(dirname "${BASH_SOURCE[0]}")
# Without the Windows build there is nothing to run: skipped, not passed.
for exe in "$2" "$3"; do
  [ -f "$exe" ] || { echo "no $exe: run make windows first"; exit 77; }
done
exec "$here/../vm/run-group.sh" "windows tools cases" "$here/tools_windows.py" "$@"
