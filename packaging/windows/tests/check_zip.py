#!/usr/bin/env python3
"""Builds the Windows zip with CPack into a folder of its own and checks what a user gets.

  check_zip.py --build DIR --version V --cpack CPACK --objdump OBJDUMP --wine-run WINE_RUN
               --prefix PREFIX --file-version FILE_VERSION_EXE --programs NAME...

- the zip is kolbix-V-win64.zip with one folder kolbix-V-win64 that holds exactly each
  program's .exe and doc/NAME.txt, README.txt and COPYRIGHT.txt;
- the texts are ASCII with Windows' line ends and no terminal escapes or overstrikes, and the
  README and the manuals name the release;
- every .exe imports only DLLs that come with Windows (no C++ runtime, libgcc or winpthread
  beside it);
- unzipped into an empty folder, each .exe carries the release in its version resource as
  Windows reads it, and kolbix_flash.exe --version prints it, under Wine.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

# DLLs of Windows itself, which every supported Windows has in System32.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "cfgmgr32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll",
    "hid.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "winmm.dll", "ws2_32.dll",
}
# groff's bold and underline on a terminal: backspaced overstrikes or SGR sequences.
TERMINAL_MARKUP = re.compile(rb"[\x08\x1b]")


def expected_names(top, programs):
    names = {f"{top}/README.txt", f"{top}/COPYRIGHT.txt"}
    for program in programs:
        names |= {f"{top}/{program}.exe", f"{top}/doc/{program}.txt"}
    return names


def build_zip(cpack, build, work):
    """CPack run on the build's own configuration, with WORK for its files and the zip."""
    result = subprocess.run(
        [cpack, "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work],
        capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"cpack failed ({result.returncode}):\n{result.stdout}{result.stderr}")


def text_faults(name, data, version):
    """The README and the manuals also name the release; the licence needs not."""
    faults = []
    if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        faults.append("line ends other than CRLF")
    if not data.isascii():
        faults.append("bytes outside ASCII")
    if TERMINAL_MARKUP.search(data):
        faults.append("terminal escapes or overstrikes")
    names_release = re.search(rf"(Kolbix Loader|Release) {re.escape(version)}\b".encode(), data)
    if not name.endswith("/COPYRIGHT.txt") and not names_release:
        faults.append(f"no mention of release {version}")
    return [f"{name}: {fault}" for fault in faults]


def imported_dlls(objdump, exe):
    dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    return sorted(set(re.findall(r"DLL Name: (\S+)", dump)))


def foreign_dlls(objdump, exe):
    return [dll for dll in imported_dlls(objdump, exe) if dll.lower() not in SYSTEM_DLLS]


def run_under_wine(args, folder, wine_run, prefix):
    """The program's run in FOLDER; one that hangs counts as a failed run."""
    try:
        return subprocess.run([wine_run, prefix] + args, cwd=folder, capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, -1, "", "did not end within 120 s")


def version_faults(exe, folder, version, options):
    """What is wrong with the release an unzipped .exe tells Windows and the user."""
    faults = []
    # A MAJOR.MINOR release is MAJOR.MINOR.0.0 as a file version.
    numbers = (version.split(".") + ["0", "0", "0"])[:4]
    wanted = f"{version} {'.'.join(numbers)}"
    shown = run_under_wine([options.file_version, exe], folder, options.wine_run, options.prefix)
    if shown.returncode != 0 or shown.stdout.strip() != wanted:
        faults.append(f"{exe}: version resource says {shown.stdout.strip()!r} "
                      f"{shown.stderr.strip()!r} (status {shown.returncode}), not {wanted!r}")
    if exe == "kolbix_flash.exe":
        told = run_under_wine([exe, "--version"], folder, options.wine_run, options.prefix)
        if told.returncode != 0 or told.stdout.strip() != f"kolbix_flash {version}":
            faults.append(f"{exe} --version printed {told.stdout.strip()!r} "
                          f"(status {told.returncode}), not 'kolbix_flash {version}'")
    return faults


def check(options):
    work = os.path.join(options.build, "windows_package_check")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    build_zip(options.cpack, options.build, work)
    top = f"kolbix-{options.version}-win64"
    path = os.path.join(work, top + ".zip")
    if not os.path.isfile(path):
        sys.exit(f"cpack made no {path}: {sorted(os.listdir(work))}")

    faults = []
    with zipfile.ZipFile(path) as archive:
        names = {name for name in archive.namelist() if not name.endswith("/")}
        wanted = expected_names(top, options.programs)
        faults += [f"missing from the zip: {name}" for name in sorted(wanted - names)]
        faults += [f"not meant for the zip: {name}" for name in sorted(names - wanted)]
        for name in sorted(names & wanted):
            if name.endswith(".txt"):
                faults += text_faults(name, archive.read(name), options.version)
        unzipped = os.path.join(work, "unzipped")
        archive.extractall(unzipped)

    folder = os.path.join(unzipped, top)
    for program in options.programs:
        exe = program + ".exe"
        if not os.path.isfile(os.path.join(folder, exe)):
            continue
        faults += [f"{exe} imports {dll}, which Windows does not have"
                   for dll in foreign_dlls(options.objdump, os.path.join(folder, exe))]
        faults += version_faults(exe, folder, options.version, options)

    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("build", "version", "cpack", "objdump", "wine-run", "prefix", "file-version"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--programs", nargs="+", required=True)
    options = parser.parse_args()
    # The programs run in the unzipped folder.
    for name in ("build", "wine_run", "prefix", "file_version"):
        setattr(options, name, os.path.abspath(getattr(options, name)))
    return check(options)


if __name__ == "__main__":
    sys.exit(main())
