"""A stand-in for the loader's remote control inside the test VM, for the cases that are about
the tools' own device work: it answers like the loader and reports a bootloader as online
while one of the simulated boards shows up as the bootloader's HID device (0x16C0:0x0478)."""
import glob
import os
import socket
import threading
import time

PORT = 3149


def bootloader_present():
    for h in glob.glob("/sys/class/hidraw/hidraw*"):
        try:
            with open(h + "/device/uevent") as f:
                if "HID_ID=0003:000016C0:00000478" in f.read():
                    return True
        except OSError:
            pass
    return False


class StandinLoader:
    def __init__(self, readable=1, auto=0, state=0, banner=b"Kolbix Loader 1.24\r\n"):
        self.readable, self.auto, self.state, self.banner = readable, auto, state, banner
        self.online = 1 if bootloader_present() else 0
        self.online_count = self.offline_count = 0
        self.lines = []
        self.status_reads = 0
        self.lock = threading.Lock()
        self.stopping = False
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", PORT))
        self.server.listen(8)
        self.server.settimeout(0.1)
        self.threads = [threading.Thread(target=self._watch, daemon=True),
                        threading.Thread(target=self._accept, daemon=True)]
        for t in self.threads:
            t.start()

    def _watch(self):
        while not self.stopping:
            present = bootloader_present()
            with self.lock:
                if present and not self.online:
                    self.online_count += 1
                elif not present and self.online:
                    self.offline_count += 1
                self.online = 1 if present else 0
            time.sleep(0.02)

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.server.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _reply(self, line):
        if line.startswith("status"):
            self.status_reads += 1
            return ("dir:/tmp/build/\nfile:blink.hex\nreadable:%d\nauto:%d\nonline:%d\n"
                    "online_count:%d\noffline_count:%d\nstate:%d\ncode_size:32256\nEOT\n" % (
                        self.readable, self.auto, self.online, self.online_count,
                        self.offline_count, self.state)).encode()
        if line.startswith("auto:off"):
            if self.state:
                return b"Err, not idle\r\n"
            self.auto = 0
            return b"Ok\r\n"
        if line.startswith("auto:on"):
            if not self.auto:
                if self.state:
                    return b"Err, not idle\r\n"
                if not self.readable:
                    return b"Err, file not readable\r\n"
                self.auto = 1
            return b"Ok\r\n"
        return b"Ok\r\n" if line.startswith(("comment:", "dir:", "file:")) else b"Err, unknown command\r\n"

    def _serve(self, conn):
        conn.sendall(self.banner)
        pending = b""
        with conn:
            while not self.stopping:
                data = conn.recv(4096)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    raw, pending = pending.split(b"\n", 1)
                    line = raw.decode("latin-1")
                    with self.lock:
                        self.lines.append(line)
                        answer = self._reply(line)
                    conn.sendall(answer)

    def stop(self):
        self.stopping = True
        for t in self.threads:
            t.join()
        self.server.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


if __name__ == "__main__":
    # Run as a program: serve until SECONDS have passed (a loader started by a tool), recording
    # each request line in LINES_FILE when given; with "--after FIFO", open the port only once
    # something has been written to FIFO.
    import sys
    args = sys.argv[1:]
    go = None
    if "--after" in args:
        at = args.index("--after")
        go = args[at + 1]
        del args[at:at + 2]
    seconds = float(args[0]) if args else 30
    lines_file = args[1] if len(args) > 1 else None
    if lines_file:
        with open(lines_file.rsplit(".", 1)[0] + ".pid", "w") as f:
            f.write(str(os.getpid()))
    if go:
        with open(go) as f:
            f.read()
    with StandinLoader() as standin:
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            time.sleep(0.05)
            if lines_file:
                with standin.lock:
                    text = "".join(line + "\n" for line in standin.lines)
                with open(lines_file + ".tmp", "w") as f:
                    f.write(text)
                os.replace(lines_file + ".tmp", lines_file)
