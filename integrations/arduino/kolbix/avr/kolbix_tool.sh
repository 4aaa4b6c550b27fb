#!/bin/sh
# Runs one of the installed Kolbix tools for the IDE: kolbix_tool.sh TOOLS_DIR PROGRAM ARGS...
# The IDE says only "exit status 1" or "No such file" when a tool is missing; this names the
# folder that platform.local.txt (tools.kolbix.path) points to, which is what the user must fix.
dir=$1
program=$2
shift 2
if [ ! -x "$dir/$program" ]; then
    echo "Kolbix tools: $dir/$program is not an installed program; tools.kolbix.path in" \
        "$(dirname "$0")/platform.local.txt names the folder of kolbix_post_compile" \
        "(run install-arduino.sh again after installing Kolbix Loader)" >&2
    exit 1
fi
exec "$dir/$program" "$@"
