# Wine in the test bed's guest, for the groups that run the Windows programs (source it after
# guest-lib.sh, inside the VM):
#
#   wine_guest_start PREFIX [LOG]   PREFIX made by wine-prefix.sh on the host: shown writable
#                                   at $WINEPREFIX through an overlay (the host's copy stays
#                                   as it is), udevd started (Wine sees new boards only through
#                                   it), a persistent wineserver and Wine's services up
#   wine_guest_prepare PREFIX [LOG] the first half: the prefix, the environment and udevd
#   wine_guest_services             the second half: the wineserver and Wine's services. A group
#                                   whose boards' serial ports Wine must see plugs them in
#                                   between: Wine gives a tty its COM port only as its services
#                                   start.
#   wine_guest_stop                 the wineserver and udevd stopped
#
# The guest runs as root and the prefix must be owned by the user who runs Wine, which the
# overlay's copy is. Wine needs the guest CPU max,smap=off (kolbix_add_vm_test ... CPU).

wine_guest_start() {
  wine_guest_prepare "$@" && wine_guest_services
}

wine_guest_prepare() {
  local lower=$1 log=${2:-/dev/null}
  [ -f "$lower/.kolbix-ready" ] || { echo "wine-guest: no prefix in $lower" >&2; return 1; }
  mkdir -p /tmp/wine-guest/upper /tmp/wine-guest/work /tmp/wine-guest/prefix
  mount -t overlay overlay \
    -o "lowerdir=$lower,upperdir=/tmp/wine-guest/upper,workdir=/tmp/wine-guest/work" \
    /tmp/wine-guest/prefix || { echo "wine-guest: cannot mount the prefix" >&2; return 1; }
  export WINEPREFIX=/tmp/wine-guest/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  udevd_start "$log"
}

wine_guest_services() {
  local t0
  t0=$(date +%s%N)
  # Debian's wineserver ends with its last client; kept up, each program spares its start.
  wineserver -p || { echo "wine-guest: wineserver did not start" >&2; return 1; }
  # Wine's services (winebus among them, which lists the boards) start with the first program;
  # the first case should not pay for them.
  wine cmd /c exit 0 >/dev/null 2>&1 </dev/null || { echo "wine-guest: wine does not run" >&2; return 1; }
  echo "wine-guest: Wine's services up in $((($(date +%s%N) - t0) / 1000000)) ms"
}

wine_guest_stop() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  udevd_stop
}
