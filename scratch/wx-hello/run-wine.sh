#!/usr/bin/env bash
# Runs inside xvfb-run: starts hello.exe under Wine and waits for its window by name.
# Build first (W = the path build-wx-msw.sh prints):
#   x86_64-w64-mingw32-windres $($W --cppflags | grep -o "\-[ID][^ ]*" | tr "\n" " ") hello.rc -O coff -o hello_rc.o
#   x86_64-w64-mingw32-g++-posix -std=c++17 -O2 $($W --static --cxxflags) hello.cpp hello_rc.o \
#     -o hello.exe $($W --static --libs core base) -static
# Then: xvfb-run -a ./run-wine.sh
set -u
export WINEPREFIX=/tmp/w6-wine WINEDEBUG=-all
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
start=$(date +%s.%N)
wine "$(dirname "$0")/hello.exe" & pid=$!
for _ in $(seq 1 300); do
  if xdotool search --name "Hello wxMSW" >/dev/null 2>&1; then
    echo "window after $(echo "$(date +%s.%N) - $start" | bc) s"
    import -window root /tmp/w6-hello.png 2>/dev/null
    kill "$pid"; wineserver -k; exit 0
  fi
  sleep 0.1
done
echo "no window"; kill "$pid"; wineserver -k; exit 1
