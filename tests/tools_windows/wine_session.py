"""Wine in the test VM for the tools' Windows programs: one prefix for the group, made on the
host beforehand and copied in (a fresh one takes minutes under the emulated CPU), winebus on its
hidraw bus, and one wineserver kept up while the cases run. Wine maps a tty to a COM port only
when its services start, so the boards whose serial ports a case needs must be on USB first."""
import os
import shutil
import subprocess

from testbed import poll


class WineSession:
    def __init__(self, prefix_source, work="/tmp/wine"):
        self.prefix = os.path.join(work, "prefix")
        if os.path.exists(work):
            shutil.rmtree(work)
        os.makedirs(work)
        subprocess.run(["cp", "-a", prefix_source, self.prefix], check=True)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")
        # Otherwise winebus takes the boards through SDL, which shows no hidraw devices.
        self.run_quiet("reg", "add", r"HKLM\System\CurrentControlSet\Services\winebus", "/v",
                       "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f")
        self.server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.env)
        # The services (mountmgr's COM ports, winebus, wineusb) are up once wineboot returns.
        self.run_quiet("wineboot", "-u")

    def run_quiet(self, *args):
        subprocess.run(["wine"] + list(args), env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def run(self, program, *args, timeout=120):
        """A Windows program's run: its status and its output (stdout a pipe, so Wine writes
        the bytes as they are, with no console codes)."""
        return subprocess.run(["wine", program] + list(args), env=self.env, capture_output=True,
                              timeout=timeout)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        self.server.wait(30)
