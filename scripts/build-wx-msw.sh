#!/usr/bin/env bash
# Cross-builds wxWidgets 3.2 for MSW and libpng, both static, from Debian's own source packages,
# once per machine, into ${KOLBIX_WIN_CACHE:-$HOME/.cache/kolbix-win}/<key>/, the key naming both
# source versions. Prints the cross wx-config at the end. A second run with the same versions
# only prints it again.
#
# The sources come through a private apt source list and private lists and cache, so the
# machine's apt setup and its package cache stay as they are. Everything is built in a
# temporary folder beside the cache and moved into place at the end; only then is `ready`
# written, so a failed or interrupted run leaves nothing that looks usable.
set -euo pipefail

host=x86_64-w64-mingw32
cache_root=${KOLBIX_WIN_CACHE:-$HOME/.cache/kolbix-win}
jobs=${KOLBIX_JOBS:-6}
here=$(cd "$(dirname "$0")" && pwd)

apt_private() {
  local sandbox=()
  # As root, apt would drop to _apt, which cannot enter a private home; the warning is noise.
  [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
  apt-get -q -o Dir::Etc::sourcelist="$apt_state/src.sources" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$apt_state/lists" -o Dir::Cache="$apt_state/cache" "${sandbox[@]}" "$@"
}

apt_cache_private() {
  apt-cache -o Dir::Etc::sourcelist="$apt_state/src.sources" -o Dir::Etc::sourceparts=- \
    -o Dir::State::Lists="$apt_state/lists" -o Dir::Cache="$apt_state/cache" "$@"
}

# The system's deb822 sources with source packages enabled, for apt's private state.
write_private_sources() {
  local out=$1 f
  : >"$out"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb deb-src/' "$f" >>"$out"
    printf '\n' >>"$out"
  done
  [ -s "$out" ] || { echo "build-wx-msw: no deb822 sources in /etc/apt/sources.list.d" >&2; return 1; }
}

refresh_private_lists() {
  mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
  write_private_sources "$apt_state/src.sources"
  apt_private update >/dev/null
  touch "$apt_state/lists/.complete"
}

# The newest version of a source package in the private lists; the archive drops older
# ones (security updates), so the machine's installed version may not be fetchable.
newest_source_version() {
  local newest="" v
  for v in $(apt_cache_private showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }'); do
    if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
  done
  echo "$newest"
}

# The private lists are read once and kept, so a warm run needs no network; --refresh reads
# the archive again, and a newer source version then builds under a new key.
apt_state=$cache_root/apt
mkdir -p "$cache_root"
if [ "${1:-}" = --refresh ] || [ ! -e "$apt_state/lists/.complete" ]; then
  refresh_private_lists
fi
wx_version=$(newest_source_version wxwidgets3.2)
png_version=$(newest_source_version libpng1.6)
if [ -z "$wx_version" ] || [ -z "$png_version" ]; then
  echo "build-wx-msw: no wxwidgets3.2 or libpng1.6 source in the archive" >&2
  exit 1
fi

key=$(printf 'wx-%s_png-%s' "$wx_version" "$png_version" | tr ':/' '__')
prefix=$cache_root/$key
wx_config=$prefix/bin/wx-config
if [ -e "$prefix/ready" ]; then
  echo "$wx_config"
  exit 0
fi

# Two builds at once (two checkouts) would replace each other's folder; the second one waits
# and then finds the first one's result.
exec 9>"$cache_root/.lock"
flock 9
if [ -e "$prefix/ready" ]; then
  echo "$wx_config"
  exit 0
fi

"$here/install-deps.sh" windows-wx

build_dir=$(mktemp -d "$cache_root/.build.XXXXXX")
cleanup() { rm -rf "$build_dir"; }
trap cleanup EXIT
log=$build_dir/build.log

# Keeps the builds' chatter in a log and shows its end only when a step fails.
quietly() {
  "$@" >>"$log" 2>&1 || {
    echo "build-wx-msw: failed: $*" >&2
    tail -n 40 "$log" >&2
    return 1
  }
}
stage=$build_dir/stage
src=$build_dir/src
mkdir -p "$src"

echo "build-wx-msw: fetching wxwidgets3.2 $wx_version and libpng1.6 $png_version" >&2
(cd "$src" && quietly apt_private source --only-source \
  "wxwidgets3.2=$wx_version" "libpng1.6=$png_version") || {
  echo "build-wx-msw: the archive may have moved on; run again with --refresh" >&2
  exit 1
}

wx_src=$(find "$src" -maxdepth 1 -type d -name 'wxwidgets3.2-*' | head -n1)
png_src=$(find "$src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)

cross_env=("CC=$host-gcc-posix" "CXX=$host-g++-posix" "AR=$host-ar" "RANLIB=$host-ranlib")

# Both are built for the final prefix and installed through DESTDIR, so the installed files
# name the cache folder while nothing there looks finished.

echo "build-wx-msw: building libpng" >&2
(cd "$png_src" &&
  quietly ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
    "${cross_env[@]}" &&
  quietly make -j"$jobs" && quietly make install DESTDIR="$stage")

echo "build-wx-msw: building wxMSW" >&2
mkdir -p "$build_dir/wx-build"
(cd "$build_dir/wx-build" && quietly "$wx_src/configure" --host=$host --prefix="$prefix" \
  --with-msw --disable-shared "${cross_env[@]}" \
  CPPFLAGS="-I$stage$prefix/include" LDFLAGS="-L$stage$prefix/lib" \
  --with-libpng=sys --with-zlib=sys --without-libjpeg --without-libtiff --without-expat \
  --without-liblzma --with-regex=builtin --without-libcurl --without-opengl --disable-html \
  --disable-xrc --disable-aui --disable-propgrid --disable-ribbon --disable-richtext \
  --disable-stc --disable-mediactrl --disable-webview --disable-debugreport &&
  quietly make -j"$jobs" && quietly make install DESTDIR="$stage")

# wx-config and friends keep the flags that found libpng in the staging folder; point them at
# the cache, where libpng ends up.
grep -rlI --null -F "$stage" "$stage$prefix" | xargs -0 -r sed -i "s|$stage||g"

# A run killed during the move may have left an unfinished folder of this key.
rm -rf "$prefix"
mv "$stage$prefix" "$prefix"
printf 'wxwidgets3.2 %s\nlibpng1.6 %s\n' "$wx_version" "$png_version" >"$prefix/ready"
echo "$wx_config"
