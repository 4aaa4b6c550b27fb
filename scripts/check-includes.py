#!/usr/bin/env python3
"""Fails when a C++ file includes across a border of the layout, and names the file and line.

Each folder may include its own headers and those of the folders it builds on (directly or
through them); its tests may also include the test helpers of those folders. wxWidgets
belongs to the window side of the loader, and the device system headers to platform/ (the
test bed and the benchmarks drive simulated devices and may use them as well). Windows headers
belong to the Windows files: platform/windows/ and the files named for the system
(socket_calls_windows.cpp, a test's *_windows_test.cpp). A system's backend
(platform/linux/, platform/windows/) is included only from its own folder and platform's tests.

  check-includes.py [ROOT]      check the tree at ROOT (default: this repository)
  check-includes.py --self-test check that a tree with forbidden includes is refused
"""
import os
import re
import subprocess
import sys
import tempfile

# What each part builds on directly; the rest follows by closure.
BUILDS_ON = {
    "base": [],
    "platform": ["base"],
    "firmware": ["base"],
    "client": ["base"],
    "board": ["firmware"],
    "board_hidraw": ["board", "platform"],
    "loader/core": ["board_hidraw", "board", "firmware", "platform", "base"],
    "loader/pictures": [],
    "loader/settings": ["base"],
    "loader/app": ["loader/core", "loader/settings", "loader/pictures", "client"],
    "loader": ["loader/app"],
    "post_compile": ["client"],
    "reboot": ["client", "platform"],
    "gateway": ["platform"],
    # The headless programmer drives the loader's logic and reuses the reboot requests.
    "flash": ["loader/core", "reboot"],
    # The packages' checks, which look at the built programs from outside.
    "packaging": [],
}
# Headers of a part that hold data alone, with no library behind them, and the parts that may
# include them without building on that part: the tools need the boards' USB ids and the
# reboot request's code, not the boards' protocol.
HEADERS_ALLOWED = {
    "reboot": {"board/board_ids.h", "board/protocol_codes.h"},
    "gateway": {"board/board_ids.h"},
}
# Parts that may include anything of the tree: they exercise it from outside.
OUTSIDE = {"tests", "bench", "fuzz"}
# Files that other programs build, never this project (the Arduino IDE's board variants).
FOREIGN = {"integrations"}
WX_PARTS = {"loader", "loader/app", "loader/settings"}
DEVICE_PARTS = {"platform"} | OUTSIDE
DEVICE_HEADER = re.compile(
    r"^(linux/|scsi/|ddk/|termios\.h$|libudev\.h$|sys/ioctl\.h$|sys/mount\.h$|"
    r"(setupapi|hidsdi|hidpi|hidclass|cfgmgr32|dbt|devguid|devpkey|winioctl|usbiodef)\.h$)",
    re.IGNORECASE)
WINDOWS_HEADER = re.compile(
    r"^(windows|winsock2?|ws2tcpip|ws2def|mswsock|iphlpapi|shellapi|shlobj|shlwapi|initguid|"
    r"winbase|winuser|wincon|winreg|winerror|winternl|synchapi|handleapi|fileapi|processthreadsapi|"
    r"tlhelp32|psapi|sddl|aclapi|userenv|objbase|io|conio|direct|process|"
    r"setupapi|hidsdi|hidpi|hidclass|cfgmgr32|dbt|devguid|devpkey|winioctl|usbiodef)\.h$|^ddk/",
    re.IGNORECASE)
WINDOWS_FILE_NAME = re.compile(r"_windows(_test)?\.(cpp|h)$")
BACKENDS = ("platform/linux/", "platform/windows/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def part_of(path):
    """The part a file belongs to, and whether it is one of that part's tests."""
    folders = path.split("/")[:-1]
    if not folders:
        return None, False
    name = folders[0]
    if name == "loader" and len(folders) > 1 and "loader/" + folders[1] in BUILDS_ON:
        name = "loader/" + folders[1]
    is_test = any(f in ("tests", "testing") for f in folders[1:])
    return name, is_test


def reachable(part):
    seen, todo = set(), [part]
    while todo:
        for below in BUILDS_ON.get(todo.pop(), []):
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def is_windows_file(path):
    return path.startswith("platform/windows/") or WINDOWS_FILE_NAME.search(path) is not None


def backend_error(path, included, part, is_test):
    """A backend's headers are its own: for its folder and platform's tests alone."""
    for backend in BACKENDS:
        if included.startswith(backend) and not (
                path.startswith(backend) or (part == "platform" and is_test)):
            return ['"%s": only %s and platform\'s tests include %s' % (included, backend, backend)]
    return []


def border_errors(path, included, system):
    part, is_test = part_of(path)
    if part is None or part in OUTSIDE or part in FOREIGN:
        return []
    if part not in BUILDS_ON:
        return ["%s is in no part of the layout" % path.split("/")[0]]
    if system:
        if included.startswith("wx/") and part not in WX_PARTS and not (
                is_test and part.startswith("loader")):
            return ["<%s>: wxWidgets belongs to the loader's window" % included]
        if DEVICE_HEADER.match(included) and part not in DEVICE_PARTS:
            return ["<%s>: device system calls belong to platform/" % included]
        if WINDOWS_HEADER.match(included) and not is_windows_file(path):
            return ["<%s>: Windows headers belong to platform/windows/ and *_windows.cpp files"
                    % included]
        return []
    target, target_is_test = part_of(included)
    if target is None:
        return []  # a header beside the file
    problems = backend_error(path, included, part, is_test)
    if problems:
        return problems
    if included in HEADERS_ALLOWED.get(part, set()):
        return []
    allowed = reachable(part) | {part}
    if is_test and part.startswith("loader"):
        allowed |= {p for p in BUILDS_ON if p.startswith("loader")}
    if target not in allowed or (target_is_test and not is_test):
        return ['"%s": %s may not include %s' % (included, part, target)]
    return []


def source_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.h"],
                                capture_output=True, text=True, check=True).stdout.split()
        if listed:
            return listed
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
        for f in files:
            if f.endswith((".cpp", ".h")):
                found.append(os.path.relpath(os.path.join(top, f), root))
    return found


def check(root):
    problems = []
    for path in sorted(source_files(root)):
        with open(os.path.join(root, path), errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match:
                    for error in border_errors(path, match.group(2), match.group(1) == "<"):
                        problems.append("%s:%d: %s" % (path, number, error))
    return problems


def self_test():
    forbidden = {
        "client/a.cpp": '#include "firmware/hex_reader.h"\n',
        "board/b.cpp": "#include <linux/hidraw.h>\n",
        "firmware/c.cpp": '#include "loader/core/loader_state.h"\n',
        "loader/core/d.cpp": "#include <wx/timer.h>\n",
        "gateway/e.cpp": '#include "platform/testing/fake_devices.h"\n',
        "flash/j.cpp": "#include <wx/timer.h>\n",
        "flash/k.cpp": '#include "loader/app/my_frame.h"\n',
        "reboot/m.cpp": '#include "board/board_catalogue.h"\n',
        "gateway/n.cpp": '#include "board/protocol_codes.h"\n',
        "client/q.cpp": "#include <winsock2.h>\n",
        "base/r.h": "#include <Windows.h>\n",
        "flash/s_linux.cpp": "#include <windows.h>\n",
        "firmware/t.cpp": "#include <io.h>\n",
        "platform/u.cpp": "#include <windows.h>\n",
        "post_compile/v_windows.cpp": "#include <setupapi.h>\n",
        "flash/w.cpp": '#include "platform/linux/hid_io.h"\n',
        "reboot/x_windows.cpp": '#include "platform/windows/hid_windows.h"\n',
        "platform/y.cpp": '#include "platform/linux/sysfs.h"\n',
        "platform/windows/z.cpp": '#include "platform/linux/sysfs.h"\n',
    }
    allowed = {
        "loader/app/f.cpp": '#include "board/catalogue.h"\n#include <wx/timer.h>\n',
        "platform/g.cpp": "#include <termios.h>\n",
        "gateway/tests/h.cpp": '#include "platform/testing/fake_devices.h"\n',
        "tests/sim/i.cpp": '#include "loader/core/loader_state.h"\n',
        "flash/l.cpp": '#include "loader/core/operation.h"\n#include "reboot/reboot_run.h"\n',
        "reboot/o.cpp": '#include "board/protocol_codes.h"\n#include "board/board_ids.h"\n',
        "gateway/p.cpp": '#include "board/board_ids.h"\n',
        "client/socket_calls_windows.cpp": "#include <winsock2.h>\n#include <ws2tcpip.h>\n",
        "flash/console_windows.cpp": "#include <windows.h>\n#include <io.h>\n",
        "platform/windows/hid_windows.cpp":
            '#include <windows.h>\n#include <setupapi.h>\n#include <hidsdi.h>\n'
            '#include "platform/windows/hid_windows.h"\n',
        "platform/linux/q.cpp": '#include "platform/linux/sysfs.h"\n',
        "platform/tests/r.cpp": '#include "platform/linux/hid_io.h"\n',
        "firmware/tests/s_windows_test.cpp": "#include <windows.h>\n",
        "tests/vm/t.cpp": '#include <windows.h>\n#include "platform/windows/hid_windows.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**forbidden, **allowed}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        refused = sorted(p.split(":")[0] for p in check(root))
    if refused != sorted(forbidden):
        print("self-test: refused %s, expected %s" % (refused, sorted(forbidden)))
        return 1
    print("self-test: the %d forbidden includes are refused, the others pass" % len(forbidden))
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("every include keeps to the layout's borders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
