#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once. Uses sudo when not root.
#   install-deps.sh          the Linux build
#   install-deps.sh test     the Linux build, the whole test suite and the Windows unit tests
#   install-deps.sh windows  the Windows cross build (MinGW-w64) and Wine to run it
#   install-deps.sh windows-wx  what build-wx-msw.sh needs to fetch and cross-build wxMSW
set -euo pipefail

# MinGW-w64 with the -posix compilers, zlib for it, and Wine for the programs and their tests;
# groff renders the man pages for the zip, whose check is a Python script.
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64 mingw-w64 libz-mingw-w64-dev wine wine64
  groff-base python3)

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
  packages+=("${windows_packages[@]}")
fi
if [ "${1:-}" = windows ]; then
  packages=("${windows_packages[@]}")
fi
# apt-get source unpacks with dpkg-source; wx's configure and make run on the build machine.
if [ "${1:-}" = windows-wx ]; then
  packages=(g++-mingw-w64-x86-64 mingw-w64 libz-mingw-w64-dev dpkg-dev make)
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
