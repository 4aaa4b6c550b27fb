#!/bin/busybox sh
# PID 1 of the test guest. Mounts the host's root (9p, read-only) under a tmpfs overlay, the
# run directory at /vmshare and the writable host folders, runs /vmshare/cmd.sh in a chroot,
# stores its exit status in /vmshare/rc and powers off. Anything that goes wrong before the
# command runs leaves no rc file, which the host reports as a guest that died.
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /newroot /lower /rw /vmshare
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

fail() {
  echo "kolbix-vm: $*"
  sleep 1
  poweroff -f
}

KV=$(uname -r)
while read -r m; do
  [ -n "$m" ] && { insmod "/lib/modules/$KV/$m" || echo "kolbix-vm: insmod $m failed"; }
done < /early-modules

P9=trans=virtio,version=9p2000.L,msize=512000
R=/newroot
mount -t 9p -o $P9,ro,cache=loose hostroot /lower || fail "cannot mount the host root"
mount -t 9p -o $P9,rw,cache=none vmshare /vmshare || fail "cannot mount the run directory"
mount -t tmpfs -o mode=755 tmpfs /rw && mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay $R ||
  fail "cannot mount the overlay root"

mount --move /proc $R/proc
mount --move /sys $R/sys
mount --move /dev $R/dev
mkdir -p $R/dev/pts $R/dev/shm $R/vmshare $R/run $R/tmp
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts $R/dev/pts
mount -t tmpfs -o mode=1777 tmpfs $R/dev/shm
mount -t tmpfs -o mode=755 tmpfs $R/run
mount -t tmpfs -o mode=1777 tmpfs $R/tmp
mount --bind /vmshare $R/vmshare

# Host folders under /tmp or /run that the fresh tmpfs mounts above hide, one per line of
# ro-dirs, exported read-only under the tags ro0, ro1, ...; writes go to a throwaway layer.
i=0
if [ -f /vmshare/ro-dirs ]; then
  while IFS= read -r d; do
    mkdir -p "/ro$i" "/rw/ro-upper$i" "/rw/ro-work$i" "$R$d"
    mount -t 9p -o $P9,ro,cache=loose "ro$i" "/ro$i" || fail "cannot mount the host folder $d"
    mount -t overlay -o "lowerdir=/ro$i,upperdir=/rw/ro-upper$i,workdir=/rw/ro-work$i" overlay "$R$d" ||
      fail "cannot mount the overlay on $d"
    i=$((i + 1))
  done < /vmshare/ro-dirs
fi

# Writable host folders, one per line of rw-dirs, exported under the tags rw0, rw1, ...
i=0
if [ -f /vmshare/rw-dirs ]; then
  while IFS= read -r d; do
    mkdir -p "$R$d"
    mount -t 9p -o $P9,rw,cache=none "rw$i" "$R$d" || fail "cannot mount the writable folder $d"
    i=$((i + 1))
  done < /vmshare/rw-dirs
fi

# The guest kernel's modules live in the cache on the host; both this initramfs (for the
# kernel's own module requests) and the chroot see them as /lib/modules.
KMOD=$(cat /vmshare/modules-dir)
[ -d "$R$KMOD" ] || fail "no module tree at $KMOD"
mkdir -p /lib/modules $R/lib/modules
mount --bind "$R$KMOD" /lib/modules
mount --bind "$R$KMOD" $R/lib/modules
echo /bin/modprobe > $R/proc/sys/kernel/modprobe
if [ -f /vmshare/modules ]; then
  while IFS= read -r m; do
    [ -n "$m" ] && { modprobe $m || echo "kolbix-vm: modprobe $m failed"; }
  done < /vmshare/modules
fi
grep -q configfs $R/proc/filesystems && mount -t configfs configfs $R/sys/kernel/config 2>/dev/null
ip link set lo up 2>/dev/null

OUT=/dev/console
ERR=/dev/console
if [ -e $R/dev/hvc0 ]; then stty -F $R/dev/hvc0 raw -echo; OUT=/dev/hvc0; ERR=/dev/hvc0; fi
if [ -e $R/dev/hvc1 ]; then stty -F $R/dev/hvc1 raw -echo; ERR=/dev/hvc1; fi
cut -d' ' -f1 /proc/uptime > /vmshare/boot-seconds 2>/dev/null || cut -d' ' -f1 $R/proc/uptime > /vmshare/boot-seconds
chroot $R /bin/bash --noprofile --norc /vmshare/cmd.sh </dev/null >$R$OUT 2>$R$ERR
echo $? > /vmshare/rc
sync
poweroff -f
