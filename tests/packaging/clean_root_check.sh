#!/usr/bin/env bash
# clean_root_check.sh DEB [ROOT]
#
# Installs the package into a fresh Debian 12 root (debootstrap, minimal variant) with
# `apt install ./kolbix_*.deb`, as a user would, then checks in that root that the loader
# starts from its desktop entry on a private X server and that the tools run. Needs root and
# the Debian archive (the mirror of this machine's apt configuration, or $MIRROR); takes a few
# minutes and about 1 GB, so it is run by hand, not by ctest. ROOT is kept when given.
set -euo pipefail

deb=$(readlink -f "$1")
keep=${2:-${KEEP_ROOT:-}}
root=${2:-$(mktemp -d /var/tmp/kolbix-root.XXXXXX)}
chmod 755 "$root"  # the root of a system: every user must reach /bin
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 2; }

apt_mirror() {
    local uri
    uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
    echo "${uri%% *}"
}

mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
    [ -n "$keep" ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT

command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap
mirror=${MIRROR:-$(apt_mirror)}
[ -n "$mirror" ] || { echo "no mirror: set MIRROR" >&2; exit 2; }
if [ ! -x "$root/usr/bin/apt-get" ]; then
    debootstrap --variant=minbase bookworm "$root" "$mirror"
fi

for m in proc sys dev; do
    mkdir -p "$root/$m"
done
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /dev "$root/dev" && mounted+=("$root/dev")
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

in_root apt-get update -q
# What a user's apt does: the package with its dependencies and recommendations.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")"
# Only for the check: an X server, and gtk-launch to start the loader the way a menu does.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    xvfb libgtk-3-bin desktop-file-utils

echo "== installed files"
in_root dpkg -L kolbix
in_root desktop-file-validate /usr/share/applications/kolbix.desktop
in_root sh -c 'grep -l "^Exec=kolbix" /usr/share/applications/*.desktop'
in_root sh -c 'test -s /usr/share/icons/hicolor/48x48/apps/kolbix.png'
in_root sh -c 'man -w kolbix kolbix_post_compile kolbix_reboot kolbix_gateway kolbix_flash 2>/dev/null || ls /usr/share/man/man1/kolbix*'
status=0
in_root /usr/bin/kolbix_post_compile >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "kolbix_post_compile without arguments: status $status" >&2; exit 1; }
# Without a display: the headless programmer lists the boards (none in the chroot).
in_root /usr/bin/kolbix_flash --list || { echo "kolbix_flash --list failed" >&2; exit 1; }

echo "== the loader from its desktop entry, as an ordinary user"
in_root sh -c 'id tester >/dev/null 2>&1 || useradd -m tester'
in_root su tester -s /bin/sh -c '
    export HOME=/home/tester KOLBIX_LOG=/home/tester/kolbix.log
    rm -f "$KOLBIX_LOG" /tmp/.X71-lock
    Xvfb :71 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
    sleep 2
    DISPLAY=:71 gtk-launch kolbix.desktop
    for i in $(seq 50); do
        grep -q "initialized, showing main window" "$KOLBIX_LOG" 2>/dev/null && break
        sleep 0.2
    done
    cat "$KOLBIX_LOG"
    ok=0; grep -q "initialized, showing main window" "$KOLBIX_LOG" || ok=1
    # The loader ends by itself when its display goes away.
    kill "$xvfb"
    exit $ok'
echo "clean root check passed in $root"
