"""Wine in the test VM for the tools' Windows programs, in the prefix and environment that
run.sh set up (tests/vm/wine-guest.sh). Wine maps a tty to a COM port only when its services
start, so the cases start them once the boards whose serial ports they need are on USB."""
import os
import subprocess

from testbed import poll

GUEST_HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vm",
                            "wine-guest.sh")
# The guest runs Wine as root, and root opens a tty that another program holds exclusively
# (TIOCEXCL) all the same; without CAP_SYS_ADMIN Wine is refused as a user's Windows is.
AS_USER = ["setpriv", "--bounding-set", "-sys_admin"]


class WineSession:
    def __init__(self):
        # The wineserver keeps the output it was started with, and dumps its objects there now
        # and then: into a log of its own (kept with the results) rather than the group's.
        log_path = os.path.join(os.environ.get("KOLBIX_VM_RESULTS", "/tmp"), "wineserver.log")
        with open(log_path, "w") as log:
            r = subprocess.run(AS_USER + ["bash", "-c", 'source "$0" && wine_guest_services',
                                          GUEST_HELPER], stdout=log, stderr=subprocess.STDOUT)
        with open(log_path) as log:
            print(log.read(), end="", flush=True)
        if r.returncode != 0:
            raise RuntimeError("Wine's services did not start")

    def wait_for_key(self, key, text, timeout=60):
        """Waits until the registry key, read whole, names TEXT (a device the services found)."""
        def listed():
            r = subprocess.run(AS_USER + ["wine", "reg", "query", key, "/s"], capture_output=True)
            return text.encode() in r.stdout
        return poll(listed, timeout, step=0.5)

    def run(self, program, *args, timeout=120, env=None):
        """A Windows program's run: its status and its output (stdout a pipe, so Wine writes
        the bytes as they are, with no console codes)."""
        return subprocess.run(AS_USER + ["wine", program] + list(args), capture_output=True,
                              timeout=timeout, env=env)
