"""Wine in the test VM for the tools' Windows programs: one prefix for the group, made on the
host beforehand by make_prefix.sh and copied in (a fresh one takes minutes under the emulated
CPU), and one wineserver kept up while the cases run. Wine maps a tty to a COM port only when
its services start, so the boards whose serial ports a case needs must be on USB first."""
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
        self.server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.env)
        # The first program starts the services: mountmgr maps the ttys to COM ports then,
        # winebus and wineusb begin to list the devices.
        subprocess.run(["wine", "reg", "query", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_for_key(self, key, text, timeout=60):
        """Waits until the registry key, read whole, names TEXT (a device the services found)."""
        def listed():
            r = subprocess.run(["wine", "reg", "query", key, "/s"], env=self.env,
                               capture_output=True)
            return text.encode() in r.stdout
        return poll(listed, timeout, step=0.5)

    def run(self, program, *args, timeout=120):
        """A Windows program's run: its status and its output (stdout a pipe, so Wine writes
        the bytes as they are, with no console codes)."""
        return subprocess.run(["wine", program] + list(args), env=self.env, capture_output=True,
                              timeout=timeout)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        self.server.wait(30)
