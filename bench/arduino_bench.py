"""One IDE upload through the loader against the same pass started by kolbix_flash alone, on a
simulated Kolbix Fjord in the test VM (limit: 2 times). The IDE's own start and its build are
part of the first figure; the loader is already running, as on a desktop after the first build.

usage: arduino_bench.py KOLBIX KOLBIX_POST_COMPILE KOLBIX_REBOOT KOLBIX_FLASH E2E_EXPECTED_FLASH"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "arduino"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "vm"))

import ide_e2e  # noqa: E402
from ide_e2e import MODEL, PROGRAMS, Sim, ide_upload, program_attaches, programmed, real_loader  # noqa: E402

LIMIT = 2.0


def main(argv):
    names = ["kolbix", "kolbix_post_compile", "kolbix_reboot", "kolbix_flash", "e2e_expected_flash"]
    PROGRAMS.update(zip(names, argv))
    if not ide_e2e.in_throwaway_guest():
        print("arduino_bench.py changes the Arduino tools folder: it runs in the test VM only")
        return 2
    ide_e2e.narrow_the_avr_tools_link()
    ide_e2e.set_up()
    with real_loader.RealLoader(PROGRAMS["kolbix"], ide_e2e.loader_env()), \
            Sim("bench", "--model", MODEL, "--start", "program") as s:
        s.tty()
        # The first upload builds the core and wakes the guest's caches; a user's everyday
        # upload is the one after it.
        before = program_attaches(s)
        r, first_seconds, hex_path = ide_upload("KolbixBlink", "loader")
        if r.returncode != 0 or not programmed(s, hex_path, before)[0]:
            print("the first IDE upload failed: %s" % r.stdout[-1000:])
            return 1
        before = program_attaches(s)
        t = time.monotonic()
        r, _, hex_path = ide_upload("KolbixBlink", "loader")
        ok, _ = programmed(s, hex_path, before)
        # The IDE is done once the loader has the file; the pass is done when the board runs it.
        ide_seconds_to_running = time.monotonic() - t
        if r.returncode != 0 or not ok:
            print("the IDE upload failed: %s" % r.stdout[-1000:])
            return 1
    with Sim("bench2", "--model", MODEL, "--start", "program") as s:
        s.tty()
        t = time.monotonic()
        r = subprocess.run([PROGRAMS["kolbix_flash"], "--reboot-first", "--timeout", "60", hex_path],
                           capture_output=True, text=True)
        flash_seconds = time.monotonic() - t
        if r.returncode != 0:
            print("kolbix_flash failed: %s" % r.stdout[-1000:])
            return 1
    ratio = ide_seconds_to_running / flash_seconds
    print("IDE upload through the loader: %.2f s (the first, core build included: %.2f s); "
          "kolbix_flash alone: %.2f s; ratio %.2f (limit %.1f)"
          % (ide_seconds_to_running, first_seconds, flash_seconds, ratio, LIMIT))
    ide_e2e._display and ide_e2e._display.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
