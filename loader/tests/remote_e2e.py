#!/usr/bin/env python3
"""The real kolbix program and its remote control, end to end.

Usage: remote_e2e.py KOLBIX FIXTURE_DIR CASE

Each case runs in a network namespace of its own (the fixed ports never collide between
parallel runs) with a private X server started inside it. Exit status 77 means skipped (no
network namespaces here).
"""
import os
import random
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

REMOTE_PORTS = [3149, 25981, 6837, 4782, 5293, 13752]
BANNER = b"Kolbix Loader 1.24\r\n"
OK = b"Ok\r\n"
UNKNOWN = b"Err, unknown command\r\n"
FIXTURE = "avr-atmega32u4.hex"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def status_report(dir_, file_, readable, auto=0):
    return ("dir:%s\nfile:%s\nreadable:%d\nauto:%d\nonline:0\nonline_count:0\n"
            "offline_count:0\nstate:0\ncode_size:64512\nEOT\n" % (dir_, file_, readable, auto)
            ).encode()


class Loader:
    """kolbix on a private Xvfb with a home of its own and its log in a file."""

    def __init__(self, program):
        self.work = tempfile.mkdtemp(prefix="kolbix-remote-")
        self.log_path = os.path.join(self.work, "log")
        self.xvfb = self._start_xvfb()
        env = dict(os.environ)
        env.update(HOME=self.work, XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                   XDG_RUNTIME_DIR=self.work, KOLBIX_LOG=self.log_path, DISPLAY=self.display,
                   ASAN_OPTIONS="detect_leaks=0")
        os.makedirs(env["XDG_CONFIG_HOME"])
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "stderr"), "wb"))

    def _start_xvfb(self):
        # Display numbers found by probing collide between network namespaces (their abstract
        # sockets are separate, the keymap files in /tmp are not); the lock files in /tmp are
        # shared, so a display named outright is safe, and a taken one is simply tried again.
        rng = random.Random()
        for _ in range(10):
            read_end, write_end = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", ":%d" % rng.randint(100, 30000), "-displayfd",
                                     str(write_end), "-nolisten", "tcp", "-screen", "0",
                                     "1280x1024x24"], pass_fds=[write_end],
                                    stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as numbers:
                number = numbers.readline().strip()
            if number:
                self.display = ":" + number
                return xvfb
            xvfb.wait()
        fail("Xvfb did not start")

    def log_lines(self):
        try:
            with open(self.log_path, errors="replace") as log:
                # Each line starts with the time of day, "HH:MM:SS: ".
                return [line.rstrip("\n").split(": ", 1)[-1] for line in log]
        except FileNotFoundError:
            return []

    def wait_for_log(self, predicate, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            for line in self.log_lines():
                if predicate(line):
                    return line
            check(self.process.poll() is None, "kolbix ended early")
            time.sleep(0.05)
        fail("log never showed the line; log:\n" + "\n".join(self.log_lines()))

    def wait_listening(self):
        line = self.wait_for_log(lambda l: l.startswith("Listening for remote control on port")
                                 or l == "Unable to listen for remote control")
        return int(line.rsplit(" ", 1)[1]) if line.startswith("Listening") else None

    def stop(self):
        for process in (self.process, self.xvfb):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.work, ignore_errors=True)


class Client:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.pending = b""

    def read(self, size):
        while len(self.pending) < size:
            chunk = self.socket.recv(65536)
            check(chunk, "connection closed after %r" % self.pending)
            self.pending += chunk
        data, self.pending = self.pending[:size], self.pending[size:]
        return data

    def ask(self, request, reply_size):
        self.socket.sendall(request)
        return self.read(reply_size)

    def status(self):
        self.socket.sendall(b"status\n")
        while not self.pending.endswith(b"EOT\n"):
            chunk = self.socket.recv(65536)
            check(chunk, "connection closed during a report")
            self.pending += chunk
        report, self.pending = self.pending, b""
        return report


def hold_ports(ports):
    held = []
    for port in ports:
        s = socket.socket()
        s.bind(("127.0.0.1", port))
        s.listen(1)
        held.append(s)
    return held


# ---- cases ----------------------------------------------------------------------------------

def case_banner(loader, fixtures):
    check(loader.wait_listening() == 3149, "not listening on the first port")
    listening = subprocess.run(["ss", "-Hltn"], capture_output=True, text=True).stdout.split()
    check("127.0.0.1:3149" in listening and "0.0.0.0:3149" not in listening,
          "listens beyond the loopback address: %s" % listening)
    client = Client(3149)
    check(client.read(len(BANNER)) == BANNER, "banner")
    check(client.ask(b"comment:hello\n", 4) == OK, "comment")
    check(client.status() == status_report("", "", 0), "status of a fresh loader")
    client.socket.close()
    loader.wait_for_log(lambda l: l == "remote connection closed")


def case_dir_file_status(loader, fixtures):
    loader.wait_listening()
    client = Client(3149)
    client.read(len(BANNER))
    folder = fixtures.rstrip("/") + "/"
    check(client.ask(b"dir:" + folder.encode() + b"\nfile:" + FIXTURE.encode() + b"\n", 8) ==
          OK + OK, "dir and file")
    check(client.status() == status_report(folder, FIXTURE, 1), "status after file")
    check(client.ask(b"auto:on\n", 4) == OK, "auto:on")
    check(client.status() == status_report(folder, FIXTURE, 1, auto=1), "status after auto:on")
    log = loader.log_lines()
    for line in ['remote cmd: "dir:%s"' % folder, 'remote cmd: "file:%s"' % FIXTURE,
                 "status data sent"]:
        check(line in log, "log lacks %r" % line)
    check(any(l.startswith('File "%s". ' % FIXTURE) for l in log), "file was not read")
    with open(os.path.join(loader.work, "config", "kolbix.conf")) as settings:
        text = settings.read()
    check("file=" + FIXTURE in text, "settings lack the file:\n" + text)


def case_two_clients(loader, fixtures):
    loader.wait_listening()
    folder = fixtures.rstrip("/") + "/"
    first, second = Client(3149), Client(3149)
    check(first.read(len(BANNER)) == BANNER and second.read(len(BANNER)) == BANNER, "banners")
    check(first.ask(b"dir:" + folder.encode() + b"\n", 4) == OK, "dir on the first")
    check(second.ask(b"file:" + FIXTURE.encode() + b"\n", 28) == b"Err, dir must precede file\r\n",
          "the second used the first one's dir")
    check(second.ask(b"dir:/nowhere/\n", 4) == OK, "dir on the second")
    check(first.ask(b"file:" + FIXTURE.encode() + b"\n", 4) == OK, "file on the first")
    check(second.ask(b"file:" + FIXTURE.encode() + b"\n", 21) == b"Ok, file unreadable\r\n",
          "file on the second")
    check(first.status() == status_report("/nowhere/", FIXTURE, 0), "shared loader state")


def case_first_port_taken(loader_factory, fixtures):
    held = hold_ports(REMOTE_PORTS[:1])
    loader = loader_factory()
    try:
        check(loader.wait_listening() == REMOTE_PORTS[1], "did not take the second port")
        check(Client(REMOTE_PORTS[1]).read(len(BANNER)) == BANNER, "banner on the second port")
    finally:
        loader.stop()
        held.clear()


def case_all_ports_taken(loader_factory, fixtures):
    held = hold_ports(REMOTE_PORTS)
    loader = loader_factory()
    try:
        check(loader.wait_listening() is None, "listens although every port is taken")
        time.sleep(1)
        check(loader.process.poll() is None, "kolbix ended without remote control")
        check("initialized, showing main window" in loader.log_lines(), "start-up did not finish")
    finally:
        loader.stop()
        held.clear()


def case_load_connect(loader, fixtures):
    loader.wait_listening()
    count = 1000
    selector = selectors.DefaultSelector()
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", 3149))
        sockets.append(s)
        selector.register(s, selectors.EVENT_READ, bytearray())
    complete = 0
    end = time.time() + 60
    while complete < count and time.time() < end:
        for key, _ in selector.select(1):
            chunk = key.fileobj.recv(64)
            key.data.extend(chunk)
            if len(key.data) >= len(BANNER) or not chunk:
                check(bytes(key.data) == BANNER, "banner was %r" % bytes(key.data))
                selector.unregister(key.fileobj)
                complete += 1
    check(complete == count, "%d of %d clients got their banner" % (complete, count))
    print("%d clients connected at once got their banner" % count)


def mixed_requests(index, count):
    """A request list whose replies differ, so that their order is seen."""
    requests, replies = [], []
    report = status_report("", "", 0)
    for i in range(count):
        kind = (index + i) % 3
        if kind == 0:
            requests.append(b"status\n")
            replies.append(report)
        elif kind == 1:
            requests.append(b"comment:%d/%d\n" % (index, i))
            replies.append(OK)
        else:
            requests.append(b"Status\n")
            replies.append(UNKNOWN)
    return requests, replies


def case_load_status(loader, fixtures):
    loader.wait_listening()
    clients, per_client = 200, 1000
    rng = random.Random(6)
    selector = selectors.DefaultSelector()
    state = {}
    for index in range(clients):
        s = socket.create_connection(("127.0.0.1", 3149), timeout=30)
        s.setblocking(False)
        requests, replies = mixed_requests(index, per_client)
        # Each client sends its requests in segments of random size, cutting lines anywhere.
        data = b"".join(requests)
        cuts = sorted(rng.sample(range(1, len(data)), 40))
        segments = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
        state[s] = {"segments": segments, "expected": BANNER + b"".join(replies),
                    "received": bytearray()}
        selector.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE, s)
    done = 0
    start = time.time()
    # Generous: a sanitizer build beside the VM groups of a full CI run is several times slower.
    while done < clients and time.time() < start + 420:
        for key, events in selector.select(1):
            s, entry = key.fileobj, state[key.fileobj]
            if events & selectors.EVENT_WRITE and entry["segments"]:
                s.sendall(entry["segments"].pop(0))
                if not entry["segments"]:
                    selector.modify(s, selectors.EVENT_READ, s)
            if events & selectors.EVENT_READ:
                chunk = s.recv(1 << 20)
                entry["received"].extend(chunk)
                expected = entry["expected"]
                got = bytes(entry["received"])
                check(expected.startswith(got), "replies out of order or wrong")
                if len(got) == len(expected) or not chunk:
                    check(got == expected, "connection ended early")
                    selector.unregister(s)
                    done += 1
    check(done == clients, "%d of %d clients got all their replies" % (done, clients))
    seconds = time.time() - start
    print("%d clients x %d requests: every reply in order, %.1f s, %.0f requests/s" %
          (clients, per_client, seconds, clients * per_client / seconds))


def case_load_noise(loader, fixtures):
    loader.wait_listening()
    rng = random.Random(7)
    noisy = []
    for i in range(6):
        s = socket.create_connection(("127.0.0.1", 3149), timeout=30)
        s.setblocking(False)
        noisy.append((s, i % 2))
    good = Client(3149)
    good.read(len(BANNER))
    report = status_report("", "", 0)
    long_line = b"status" + b"x" * 100000
    for round_ in range(300):
        for s, kind in noisy:
            payload = rng.randbytes(rng.randint(1, 4000)) if kind else long_line
            try:
                s.send(payload)
                s.recv(1 << 20)
            except (BlockingIOError, ConnectionError):
                pass
        check(good.status() == report, "well-behaved client's report in round %d" % round_)
        check(good.ask(b"comment:%d\n" % round_, 4) == OK, "comment in round %d" % round_)
    check(loader.process.poll() is None, "kolbix ended under noise")


def lines_then_gone(loader, fixtures, reads_banner):
    """A script's pattern: its lines in one go, then closed at once. Every line must take
    effect, though the replies cannot reach it."""
    loader.wait_listening()
    folder = fixtures.rstrip("/") + "/"
    client = Client(3149)
    if reads_banner:
        check(client.read(len(BANNER)) == BANNER, "banner")
    else:
        # The banner stays unread, so that closing resets the connection.
        loader.wait_for_log(lambda l: l == "remote connection opened")
    client.socket.sendall(b"dir:%s\nfile:%s\nauto:on\n" % (folder.encode(), FIXTURE.encode()))
    client.socket.close()
    loader.wait_for_log(lambda l: l == "remote connection closed")
    log = loader.log_lines()
    for line in ['remote cmd: "dir:%s"' % folder, 'remote cmd: "file:%s"' % FIXTURE,
                 'remote cmd: "auto:on"']:
        check(line in log, "log lacks %r:\n%s" % (line, "\n".join(log)))
    fresh = Client(3149)
    fresh.read(len(BANNER))
    check(fresh.status() == status_report(folder, FIXTURE, 1, auto=1),
          "not every line took effect")


def case_closed_at_once(loader, fixtures):
    lines_then_gone(loader, fixtures, reads_banner=True)


def case_reset_at_once(loader, fixtures):
    lines_then_gone(loader, fixtures, reads_banner=False)


CASES = {
    "banner": case_banner,
    "dir_file_status": case_dir_file_status,
    "two_clients": case_two_clients,
    "first_port_taken": case_first_port_taken,
    "all_ports_taken": case_all_ports_taken,
    "load_connect": case_load_connect,
    "load_status": case_load_status,
    "load_noise": case_load_noise,
    "closed_at_once": case_closed_at_once,
    "reset_at_once": case_reset_at_once,
}
# These start the loader themselves, after taking ports away from it.
STARTS_ITS_OWN_LOADER = {"first_port_taken", "all_ports_taken"}


def main():
    program, fixtures, name = sys.argv[1:4]
    if os.environ.get("KOLBIX_IN_NETNS") != "1":
        if subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode:
            print("no network namespaces here (needs root): skipped")
            sys.exit(77)
        os.environ["KOLBIX_IN_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    case = CASES[name]
    if name in STARTS_ITS_OWN_LOADER:
        case(lambda: Loader(program), fixtures)
    else:
        loader = Loader(program)
        try:
            case(loader, fixtures)
            check(loader.process.poll() is None, "kolbix ended during the case")
        finally:
            loader.stop()
    print("passed")


if __name__ == "__main__":
    main()
