#!/usr/bin/env bash
# check_install.sh tree|deb BUILD_DIR SOURCE_DIR VERSION
#
#   tree  cmake --install into an empty folder and check what lands there
#   deb   build the .deb with CPack, check its control data and maintainer scripts, unpack it
#         with dpkg -x into an empty folder and check the same files
set -uo pipefail

mode=$1 build=$2 source=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expected_files() {
    local size program
    for program in kolbix kolbix_flash kolbix_gateway kolbix_post_compile kolbix_reboot; do
        echo "usr/bin/$program"
        echo "usr/share/man/man1/$program.1.gz"
    done
    for size in 16 24 32 48 64 128 256; do
        echo "usr/share/icons/hicolor/${size}x${size}/apps/kolbix.png"
    done
    echo usr/lib/udev/rules.d/60-kolbix.rules
    echo usr/share/applications/kolbix.desktop
    echo usr/share/doc/kolbix/copyright
    echo usr/share/bash-completion/completions/kolbix_flash
    echo usr/share/kolbix/arduino/install-arduino.sh
    (cd "$source/integrations/arduino" && find kolbix -type f ! -name platform.local.txt) |
        sed 's|^|usr/share/kolbix/arduino/|'
}

# Width and height from a PNG's IHDR chunk.
png_size() {
    python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read(24)
if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
    sys.exit(1)
print('%dx%d' % struct.unpack('>II', data[16:24]))
EOF
}

check_file_list() {
    local root=$1
    diff <(expected_files | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) >"$work/list.diff" ||
        fail "installed files differ from the expected list (< expected, > found):
$(cat "$work/list.diff")"
}

check_programs() {
    local root=$1 program output status
    for program in kolbix kolbix_flash kolbix_gateway kolbix_post_compile kolbix_reboot; do
        [ -x "$root/usr/bin/$program" ] || { fail "$program is not an executable"; continue; }
        # The build tree's run path must not travel into an installed program.
        if grep -E 'R(UN)?PATH' <<<"$(readelf -d "$root/usr/bin/$program")" | grep -qF "$build"; then
            fail "$program still points into the build tree"
        fi
    done
    # Runs without a loader or a device: no arguments gives the usage text and status 1.
    output=$("$root/usr/bin/kolbix_post_compile" 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "installed kolbix_post_compile without arguments: status $status"
    grep -qF 'Usage:' <<<"$output" || fail "installed kolbix_post_compile printed no usage text"
    # The headless programmer lists the boards without a display (none here: said on stderr).
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/kolbix_flash" --list 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "installed kolbix_flash --list: status $status: $output"
}

check_completion() {
    local root=$1 file=$1/usr/share/bash-completion/completions/kolbix_flash
    cmp -s "$source/packaging/completion/kolbix_flash" "$file" ||
        fail "the installed bash completion differs from packaging/completion/kolbix_flash"
    bash -c "source '$file' && complete -p kolbix_flash" >/dev/null 2>&1 ||
        fail "the bash completion does not register kolbix_flash"
    check_completion_words "$root" "$file"
}

# What the completion offers for the words typed so far, one per line, in a folder of files
# whose names have spaces.
completion_of() {
    local file=$1
    shift
    (cd "$work/completion" && bash -c 'source "$1"; shift; COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1)); _kolbix_flash; printf "%s\n" "${COMPREPLY[@]}"' - "$file" "$@" |
        LC_ALL=C sort)
}

check_completion_words() {
    local root=$1 file=$2 got option
    mkdir -p "$work/completion/dir with space"
    touch "$work/completion/"{"my board.hex","other.HEX","my build.elf","notes.txt"}
    got=$(completion_of "$file" kolbix_flash my)
    [ "$got" = "my board.hex" ] || fail "completion of 'my': $(echo "$got" | tr '\n' '|')"
    got=$(completion_of "$file" kolbix_flash "")
    [ "$got" = $'dir with space\nmy board.hex\nother.HEX' ] ||
        fail "completion of a firmware file: $(echo "$got" | tr '\n' '|')"
    got=$(completion_of "$file" kolbix_flash --elf "")
    [ "$got" = $'dir with space\nmy build.elf' ] ||
        fail "completion after --elf: $(echo "$got" | tr '\n' '|')"
    # Every option that --help names is offered and in the man page. Each text is taken whole
    # before it is searched: grep -q leaving a pipe early would fail the pipe (pipefail).
    local man offered
    man=$(zcat "$root/usr/share/man/man1/kolbix_flash.1.gz" | sed 's/\\-/-/g')
    for option in $("$root/usr/bin/kolbix_flash" --help | grep -oE -- '(^|[ [,])--?[a-z][a-z-]*' |
        tr -d ' [,' | sort -u); do
        offered=$(completion_of "$file" kolbix_flash "$option")
        grep -qx -- "$option" <<<"$offered" || fail "the completion does not offer $option"
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$man" ||
            fail "kolbix_flash.1 does not name $option"
    done
}

check_udev_rules() {
    local root=$1
    cmp -s "$source/udev/60-kolbix.rules" "$root/usr/lib/udev/rules.d/60-kolbix.rules" ||
        fail "the installed udev rules differ from udev/60-kolbix.rules"
}

check_desktop_entry() {
    local root=$1 entry=$1/usr/share/applications/kolbix.desktop report exec icon
    [ -f "$entry" ] || { fail "no desktop entry"; return; }
    if command -v desktop-file-validate >/dev/null; then
        report=$(desktop-file-validate "$entry" 2>&1)
        [ $? -eq 0 ] && [ -z "$report" ] || fail "desktop-file-validate: $report"
    else
        echo "note: desktop-file-validate is not installed; entry checked by its keys only"
    fi
    exec=$(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$root/usr/bin/${exec%% *}" ] || fail "Exec=$exec is not an installed program"
    [ "$icon" = kolbix ] || fail "Icon=$icon, expected kolbix"
    grep -qx 'Categories=Development;Electronics;' "$entry" || fail "Categories differ"
    grep -qx 'Type=Application' "$entry" || fail "not an application entry"
}

check_icons() {
    local root=$1 size found
    for size in 16 24 32 48 64 128 256; do
        found=$(png_size "$root/usr/share/icons/hicolor/${size}x${size}/apps/kolbix.png") ||
            { fail "icon ${size}x${size} is not a PNG"; continue; }
        [ "$found" = "${size}x${size}" ] || fail "icon in ${size}x${size} is $found"
    done
}

check_man_pages() {
    local root=$1 program page warnings text
    for program in kolbix kolbix_flash kolbix_gateway kolbix_post_compile kolbix_reboot; do
        page=$root/usr/share/man/man1/$program.1.gz
        gzip -t "$page" 2>/dev/null || { fail "$program.1.gz is not gzip data"; continue; }
        # Searched as a whole text: grep -q leaving a pipe early would fail it (pipefail).
        text=$(zcat "$page")
        # whatis and apropos read the NAME line: "program \- summary".
        sed -n '/^\.SH NAME/{n;p;q}' <<<"$text" | grep -q "^$program \\\\- ." ||
            fail "$program.1 has no NAME line for whatis"
        zcat "$page" | sed -n '/^\.TH /{p;q}' | grep -qF "\"Kolbix Loader $version\"" ||
            fail "$program.1 does not name the release $version in its title line"
        for section in SYNOPSIS DESCRIPTION 'EXIT STATUS'; do
            grep -qx "\.SH $section" <<<"$text" || fail "$program.1 has no $section section"
        done
        if command -v groff >/dev/null; then
            warnings=$(groff -man -Tutf8 -ww -z <<<"$text" 2>&1)
            [ -z "$warnings" ] || fail "groff warns about $program.1: $warnings"
            grep -q "$program" <<<"$(groff -man -Tutf8 <<<"$text" 2>/dev/null)" ||
                fail "$program.1 renders without its name"
        else
            echo "note: groff is not installed; man pages checked by their sections only"
        fi
    done
}

# The installed install-arduino.sh must find the package beside itself, not in a checkout.
check_arduino_package() {
    local root=$1 share=$1/usr/share/kolbix/arduino output local_txt
    [ -x "$share/kolbix/avr/kolbix_tool.sh" ] || fail "the IDE's tool launcher is not executable"
    output=$("$share/install-arduino.sh" --tools "$root/usr/bin" "$work/sketchbook" 2>&1) ||
        { fail "installed install-arduino.sh failed: $output"; return; }
    grep -qx "version=$version" "$share/kolbix/avr/platform.txt" ||
        fail "the IDE's platform.txt does not name the release $version"
    diff -r "$share/kolbix/avr" "$work/sketchbook/hardware/kolbix/avr" -x platform.local.txt \
        >/dev/null || fail "install-arduino.sh copied a package that differs from the installed one"
    local_txt=$(cat "$work/sketchbook/hardware/kolbix/avr/platform.local.txt")
    grep -qxF "tools.kolbix.path=$root/usr/bin" <<<"$local_txt" ||
        fail "platform.local.txt does not name the tools folder: $local_txt"
}

check_tree() {
    local root=$1
    check_file_list "$root"
    check_arduino_package "$root"
    check_programs "$root"
    check_udev_rules "$root"
    check_desktop_entry "$root"
    check_icons "$root"
    check_man_pages "$root"
    check_completion "$root"
}

# A stand-in udevadm that logs its calls and fails where the case says so.
make_fake_udevadm() {
    local dir=$1
    mkdir -p "$dir"
    cat >"$dir/udevadm" <<'EOF'
#!/bin/sh
echo "$*" >>"$UDEVADM_LOG"
case "$*" in
    "control --ping") exit "${PING_STATUS:-0}" ;;
    "control --reload-rules") exit "${RELOAD_STATUS:-0}" ;;
    trigger*) exit "${TRIGGER_STATUS:-0}" ;;
esac
exit 0
EOF
    chmod 755 "$dir/udevadm"
}

# script argument path ping reload trigger | expected calls (";"-separated)
maintainer_script_cases() {
    cat <<'EOF'
postinst configure fake 0 0 0|control --ping;control --reload-rules;trigger --subsystem-match=hidraw --subsystem-match=tty;trigger --subsystem-match=block --property-match=ID_VENDOR_ID=16c0
postinst configure fake 1 0 0|control --ping
postinst configure fake 0 1 0|control --ping;control --reload-rules
postinst configure fake 0 0 1|control --ping;control --reload-rules;trigger --subsystem-match=hidraw --subsystem-match=tty;trigger --subsystem-match=block --property-match=ID_VENDOR_ID=16c0
postinst configure none 0 0 0|
postinst abort-upgrade fake 0 0 0|
postrm remove fake 0 0 0|control --ping;control --reload-rules
postrm purge fake 0 1 0|control --ping;control --reload-rules
postrm upgrade fake 0 0 0|
postrm remove none 0 0 0|
EOF
}

check_maintainer_scripts() {
    local control=$1 line spec expected script argument path ping reload trigger calls status
    make_fake_udevadm "$work/fake"
    mkdir -p "$work/none"
    for script in postinst postrm; do
        [ -x "$control/$script" ] || fail "$script is missing or not executable"
        sh -n "$control/$script" || fail "$script does not parse"
    done
    while IFS= read -r line; do
        spec=${line%%|*} expected=${line#*|}
        read -r script argument path ping reload trigger <<<"$spec"
        : >"$work/calls"
        env -i PATH="$work/$path" UDEVADM_LOG="$work/calls" PING_STATUS=$ping \
            RELOAD_STATUS=$reload TRIGGER_STATUS=$trigger /bin/sh "$control/$script" "$argument"
        status=$?
        calls=$(paste -sd';' "$work/calls")
        [ "$status" -eq 0 ] || fail "$spec: $script ended with status $status"
        [ "$calls" = "$expected" ] || fail "$spec: udevadm calls '$calls', expected '$expected'"
    done < <(maintainer_script_cases)
}

check_control_fields() {
    local deb=$1 depends names package
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = kolbix ] || fail "Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
    [ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
    depends=$(field Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/|.*//' | xargs -n1)
    for package in libwxgtk3.2-1 libwxbase3.2-1 libudev1 libc6 libstdc++6; do
        grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
    done
    # Every dependency must name a package this Debian knows (a typo would make it uninstallable).
    for package in $names; do
        dpkg-query -W "$package" >/dev/null 2>&1 || apt-cache show "$package" >/dev/null 2>&1 ||
            fail "Depends names $package, which no package list holds"
    done
}

run_tree() {
    cmake --install "$build" --prefix "$work/root/usr" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install failed"; return; }
    check_tree "$work/root"
}

run_deb() {
    local deb
    (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
        { cat "$work/cpack.log"; fail "cpack failed"; return; }
    deb=$work/out/kolbix_${version}_amd64.deb
    [ -f "$deb" ] || { fail "no $(basename "$deb"): $(ls "$work/out")"; return; }
    check_control_fields "$deb"
    dpkg-deb -e "$deb" "$work/control"
    check_maintainer_scripts "$work/control"
    dpkg -x "$deb" "$work/root"
    check_tree "$work/root"
    if [ "$(id -u)" -eq 0 ]; then
        dpkg --dry-run -i "$deb" >"$work/dry.log" 2>&1 ||
            fail "dpkg --dry-run -i refuses the package: $(cat "$work/dry.log")"
    fi
}

case $mode in
    tree) run_tree ;;
    deb) run_deb ;;
    *) echo "usage: $0 tree|deb BUILD SOURCE VERSION" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] && echo "all $mode checks passed"
[ "$failures" -eq 0 ]
