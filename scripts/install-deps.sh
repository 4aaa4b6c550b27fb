#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once. Uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev libudev-dev
  python3 binutils dpkg-dev
)
if [ "${1:-}" = test ]; then
  packages+=(qemu-system-x86 busybox-static xvfb xdotool imagemagick x11-utils iproute2 util-linux
    python3-cairo fonts-dejavu-core libpng-dev xclip desktop-file-utils groff-base udev clang-format
    gcc-avr avr-libc binutils-avr gcc-arm-none-eabi
    arduino arduino-builder arduino-core-avr
    lava-dispatcher lava-server picocom)
  packages+=(dosfstools)  # mkfs.vfat, for a file system with coarse file times in the test VM
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
