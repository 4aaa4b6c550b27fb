#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows program of this build under Wine, in
# the build's own prefix and without Wine's debug channels on stderr.
prefix=$1
shift
WINEPREFIX=$prefix WINEDEBUG=-all exec wine "$@"
