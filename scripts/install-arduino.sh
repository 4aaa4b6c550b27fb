#!/bin/sh
# Installs the Kolbix boards into an Arduino sketchbook:
#   install-arduino.sh [--tools DIR] [SKETCHBOOK]     (SKETCHBOOK: ~/Arduino by default)
# Copies the hardware package into SKETCHBOOK/hardware/kolbix/avr/ and writes its
# platform.local.txt with the folder of the installed tools (kolbix_post_compile, kolbix,
# kolbix_reboot, kolbix_flash): --tools DIR, else the folder of kolbix_post_compile on PATH.
# The package comes from the checkout this script lies in, else from the Debian package's
# copy under /usr/share/kolbix/arduino/.
set -eu

usage() {
    echo "usage: install-arduino.sh [--tools DIR] [SKETCHBOOK]" >&2
    exit 2
}

tools=
sketchbook=
while [ $# -gt 0 ]; do
    case $1 in
    --tools) [ $# -ge 2 ] || usage; tools=$2; shift 2 ;;
    --tools=*) tools=${1#--tools=}; shift ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) [ -z "$sketchbook" ] || usage; sketchbook=$1; shift ;;
    esac
done
[ -n "$sketchbook" ] || sketchbook=$HOME/Arduino

here=$(dirname "$0")
package=
for candidate in "$here/../integrations/arduino/kolbix/avr" "$here/kolbix/avr" \
    /usr/share/kolbix/arduino/kolbix/avr; do
    if [ -f "$candidate/boards.txt" ] && [ -f "$candidate/platform.txt" ]; then
        package=$candidate
        break
    fi
done
if [ -z "$package" ]; then
    echo "install-arduino.sh: no Kolbix hardware package beside $here nor in" \
        "/usr/share/kolbix/arduino/kolbix/avr (is the kolbix package installed?)" >&2
    exit 1
fi

if [ -z "$tools" ]; then
    found=$(command -v kolbix_post_compile || true)
    if [ -z "$found" ]; then
        echo "install-arduino.sh: kolbix_post_compile is not on PATH; install Kolbix Loader" \
            "or name the folder of its programs with --tools DIR" >&2
        exit 1
    fi
    tools=$(dirname "$found")
fi
given=$tools
tools=$(cd "$given" 2>/dev/null && pwd) || {
    echo "install-arduino.sh: the tools folder $given does not exist or cannot be entered" >&2
    exit 1
}
for program in kolbix_post_compile kolbix kolbix_reboot kolbix_flash; do
    [ -x "$tools/$program" ] ||
        echo "install-arduino.sh: warning: $tools/$program is missing; uploads that need it will fail" >&2
done

target=$sketchbook/hardware/kolbix/avr
mkdir -p "$target"
# A package left from an earlier release may hold files this one no longer has.
find "$target" -mindepth 1 -delete
cp -R "$package/." "$target/"
rm -f "$target/platform.local.txt"
# From a checkout, platform.txt still waits for the release that the build's project() names.
if grep -q '^version=@PROJECT_VERSION@$' "$target/platform.txt"; then
    release=$(sed -n 's/^project(kolbix VERSION \([0-9.]*\).*/\1/p' "$package/../../../../CMakeLists.txt" \
        2>/dev/null || true)
    sed -i "s/^version=@PROJECT_VERSION@\$/version=${release:-unknown}/" "$target/platform.txt"
fi
{
    echo "# Written by install-arduino.sh: the folder of the installed Kolbix tools."
    echo "tools.kolbix.path=$tools"
    echo "tools.kolbix_flash.path=$tools"
} >"$target/platform.local.txt"
echo "Installed the Kolbix boards in $target (tools: $tools)"
