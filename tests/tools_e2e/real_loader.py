"""The real loader inside the test VM: a private Xvfb, a fresh home and settings, its log in a
file, and a small client of its remote control for the checks."""
import os
import shutil
import socket
import subprocess
import time

from testbed import StopOnExit, stop

PORT = 3149


class Display:
    def __init__(self, work="/tmp"):
        errors = os.path.join(work, "xvfb.err")
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets when its last client leaves, and a client
        # that connects during that reset (the next case's loader) can wait for its greeting
        # for ever.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                      "-noreset", "-screen", "0", "1280x1024x24"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=open(errors, "w"))
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise RuntimeError("Xvfb did not start: %s" % open(errors).read())
        self.name = ":" + number.decode().strip()

    def stop(self):
        stop(self.proc)


def deepest_folder(base, name):
    """A folder under BASE, made as deep as it goes: NAME in it has the longest path the system
    opens (PATH_MAX - 1 bytes), so the loader's status report about it carries the longest
    "dir:" line it can send about a readable file."""
    longest = os.pathconf("/", "PC_PATH_MAX") - 1
    path = base
    # Room left for the folders still to add, each with the separator before it.
    remaining = longest - len("/" + name) - len(path)
    while remaining > 202:
        path = os.path.join(path, "d" * 200)
        remaining -= 201
    path = os.path.join(path, "d" * (remaining - 1))
    os.makedirs(path, exist_ok=True)
    assert len(os.path.join(path, name)) == longest
    return path


def loader_environment(display, work="/tmp"):
    """A fresh home and settings for each loader run; its log goes to WORK/kolbix.log."""
    home = os.path.join(work, "loader-home")
    if os.path.exists(home):
        shutil.rmtree(home)
    os.makedirs(home + "/.config")
    runtime = os.path.join(work, "loader-run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_RUNTIME_DIR=runtime, KOLBIX_LOG=os.path.join(work, "kolbix.log"),
               NO_AT_BRIDGE="1")
    return env


def banner_on_port(timeout=0.5):
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
            s.settimeout(timeout)
            return s.recv(64).startswith(b"Kolbix Loader ")
    except OSError:
        return False


def wait_for_banner(timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if banner_on_port():
            return True
        time.sleep(0.05)
    return False


def ask(*requests, timeout=5.0):
    """Sends request lines on one connection; returns the replies (a status report whole)."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
        f = s.makefile("rb")
        f.readline()
        replies = []
        for request in requests:
            s.sendall(request.encode() + b"\n")
            if request.startswith("status"):
                lines = []
                while True:
                    line = f.readline().decode().rstrip("\n")
                    if not line or line == "EOT":
                        break
                    lines.append(line)
                replies.append(dict(l.split(":", 1) for l in lines if ":" in l))
            else:
                replies.append(f.readline().decode().rstrip("\r\n"))
        return replies


def status():
    return ask("status")[0]


class RealLoader(StopOnExit):
    def __init__(self, program, env):
        output = os.path.join(os.path.dirname(env["KOLBIX_LOG"]), "kolbix.out")
        self.proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                     stdout=open(output, "a"), stderr=subprocess.STDOUT)
        if not wait_for_banner():
            self.stop()
            raise RuntimeError("the loader does not answer: %s" % open(output).read()[-2000:])
        self.settle()

    def settle(self, timeout=15.0):
        """Waits until the loader greets within 100 ms: right after it starts listening it may
        still be building its window, slower than the post-compile tool's 200 ms banner wait
        (on the emulated test machine)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            t = time.monotonic()
            if banner_on_port(1.0) and time.monotonic() - t < 0.1:
                return
            time.sleep(0.1)

    def stop(self):
        stop(self.proc)
