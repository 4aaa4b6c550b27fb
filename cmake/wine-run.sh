#!/bin/sh
# The emulator of a cross build for Windows: runs its programs under Wine, in the build's own
# prefix and without Wine's debug channels on stderr.
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]  runs PROGRAM (readying the prefix first)
#   wine-run.sh PREFIX --start                readies the prefix: made once, its server up
#   wine-run.sh PREFIX --stop                 ends the prefix's server and every program in it
#
# Debian's wineserver leaves as soon as its last program ends, and a new one costs each program
# about 2.5 s. The one started here stays while programs come and go and ends by itself
# SERVER_LINGER seconds after the last one, so that none is left behind when a run is cut
# short and its --stop never comes.
set -eu

SERVER_LINGER=30
WINEPREFIX=$1
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift

# Under a lock: ctest lists the tests of several programs and runs tests in parallel, and two
# wineboots in one new prefix spoil it. Nothing started here keeps the lock's descriptor.
#
# Wine's own services (services.exe, explorer.exe, ...) start with the first program and live
# as long as the server; they keep the output of the program that started them open, and ctest
# waits for the end of a test's output. So a new server gets them from a program whose output
# goes nowhere, before any test's program comes.
ready_prefix() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # wineboot's own server leaves at once (-p0): awaited, so the next start is ours.
        wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
        wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
    fi
    if wineserver -p"$SERVER_LINGER" </dev/null >/dev/null 2>&1 9>&-; then
        wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
    exec 9>&-
}

case "${1:-}" in
    --start)
        ready_prefix
        ;;
    --stop)
        if [ -d "$WINEPREFIX" ]; then
            wineserver -k </dev/null >/dev/null 2>&1 || true
        fi
        ;;
    *)
        ready_prefix
        exec wine "$@"
        ;;
esac
