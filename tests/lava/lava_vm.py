"""Kolbix boards as LAVA devices, inside the test VM: each case renders device dictionaries
with the LAVA server's templates (render_device.py), runs jobs made from the example job
with lava-run against simulated boards, and checks the boards' flash and the job logs.
Prints one line per case and a closing "N passed, M failed".

usage: lava_vm.py KOLBIX_FLASH [CASE...]"""
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import time

import yaml

from caserunner import Cases, check, parse_selection, run
from hex_crc32 import banner_crc
from render_device import render
from testbed import Sim, hex_image, poll, write_hex

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))

FLASH = None
WORK = "/tmp/lava"
EXAMPLE_JOB = os.path.join(SOURCE, "integrations/lava/jobs/kolbix-blink.yaml")
EXAMPLE_CRC = "1c291ca3"
CODE_SIZE = {25: 15872, 26: 64512, 27: 32256, 28: 130048, 30: 262144}
CASES = Cases()
case = CASES.case
job_ids = iter(range(1, 1000))


# ---------------------------------------------------------------- images

def image_for(model, seed):
    """A HEX file for the model: a vector table, a gap, and data near the end of the chip
    (past 64 KiB on the bigger chips), with 0xFF bytes inside it."""
    rnd = random.Random(seed)
    top = CODE_SIZE[model] - 700
    tail = bytes(rnd.randrange(256) for _ in range(300)) + b"\xff\xff" + b"\x42" * 30
    chunks = {0: bytes(rnd.randrange(256) for _ in range(1000)), top: tail}
    return write_hex(os.path.join(WORK, "m%d-%d.hex" % (model, seed)), chunks)


def expected_flash(model, hex_path):
    with open(hex_path) as f:
        image = bytes(hex_image(f.read()))
    return image + b"\xff" * (CODE_SIZE[model] - len(image))


def crc_of(hex_path):
    with open(hex_path) as f:
        return "%08x" % banner_crc(hex_image(f.read()))


# ---------------------------------------------------------------- devices and jobs

def by_path_name(tty):
    for link in glob.glob("/dev/serial/by-path/*"):
        if os.path.realpath(link) == tty:
            return link
    return None


class Board:
    """A simulated board running its program, as a LAVA device on this worker."""

    def __init__(self, name, model, *sim_args):
        self.name, self.model = name, model
        self.sim = Sim(name, "--model", model, "--start", "program", *sim_args)
        tty = self.sim.tty()
        check(tty, "%s: no serial port" % name)
        self.port = os.path.basename(self.sim.usb_device())
        self.serial_device = poll(lambda: by_path_name(tty))
        check(self.serial_device, "%s: udev made no /dev/serial/by-path link" % name)

    def close(self):
        self.sim.stop()
        results = os.environ.get("KOLBIX_VM_RESULTS")
        if results:
            shutil.copy(os.path.join(self.sim.dir, "events.jsonl"),
                        os.path.join(results, self.name + "-events.jsonl"))

    def device_yaml(self, flash_timeout=30):
        devices = os.path.join(WORK, "devices")
        os.makedirs(devices, exist_ok=True)
        with open(os.path.join(devices, self.name + ".jinja2"), "w") as f:
            f.write("{%% extends 'kolbix.jinja2' %%}\n"
                    "{%% set port = '%s' %%}\n"
                    "{%% set board_model = %d %%}\n"
                    "{%% set serial_device = '%s' %%}\n"
                    "{%% set kolbix_flash = '%s' %%}\n"
                    "{%% set flash_timeout = %d %%}\n"
                    % (self.port, self.model, self.serial_device, FLASH, flash_timeout))
        path = os.path.join(WORK, self.name + ".yaml")
        with open(path, "w") as f:
            f.write(render(devices, self.name, os.path.join(SOURCE, "integrations/lava")))
        return path


def job_yaml(hex_path, name):
    """The example job with the image's URL and checksum put in (a file that does not parse
    keeps the example's checksum: its job ends at the deploy)."""
    with open(EXAMPLE_JOB) as f:
        text = f.read()
    try:
        text = text.replace(EXAMPLE_CRC, crc_of(hex_path))
    except ValueError:
        pass
    job = yaml.safe_load(text)
    job["actions"][0]["deploy"]["images"]["image"]["url"] = "file://" + hex_path
    path = os.path.join(WORK, name + "-job.yaml")
    with open(path, "w") as f:
        yaml.safe_dump(job, f)
    return path


def dispatcher_yaml():
    """The worker's own settings: the guest has no default route, from which a worker
    otherwise learns the address it would serve files on."""
    path = os.path.join(WORK, "dispatcher.yaml")
    with open(path, "w") as f:
        f.write("dispatcher_ip: 127.0.0.1\n")
    return path


class Job:
    def __init__(self, board, hex_path, flash_timeout=30):
        self.id = next(job_ids)
        self.out = os.path.join(WORK, "job%d" % self.id)
        os.makedirs(self.out, exist_ok=True)
        self.log_path = os.path.join(self.out, "log.jsonl")
        env = dict(os.environ, SYSTEMD_IGNORE_CHROOT="1")
        args = ["lava-run", "--job-id", str(self.id), "--output-dir", self.out,
                "--dispatcher", dispatcher_yaml(),
                "--device", board.device_yaml(flash_timeout), job_yaml(hex_path, board.name)]
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, stdout=open(self.log_path, "w"),
                                     stderr=subprocess.STDOUT, env=env)
        self.seconds = None

    def wait(self, timeout=300):
        self.proc.wait(timeout)
        self.seconds = time.monotonic() - self.started
        results = os.environ.get("KOLBIX_VM_RESULTS")
        if results:
            shutil.copy(self.log_path, os.path.join(results, "job%d.jsonl" % self.id))
        self.log = []
        with open(self.log_path) as f:
            for line in f:
                try:
                    self.log.append(json.loads(line))
                except ValueError:
                    # The log is YAML flow maps; a terminal's escape (\e) is not JSON.
                    self.log.append(yaml.safe_load(line))
        results = self.results()
        self.result = results.get(("lava", "job"), {}).get("result")
        return self

    def results(self):
        return {(r["msg"]["definition"], r["msg"]["case"]): r["msg"]
                for r in self.log if r.get("lvl") == "results" and isinstance(r["msg"], dict)}

    def lines(self, level=None):
        return [str(r["msg"]) for r in self.log if level is None or r.get("lvl") == level]

    def excerpt(self):
        return "\n".join("  %s" % line for line in self.lines() if "debug" not in line)[-1500:]


def check_programmed(board, hex_path, job):
    check(job.result == "pass", "%s: job %s\n%s" % (board.name, job.result, job.excerpt()))
    check(board.sim.memory("flash") == expected_flash(board.model, hex_path),
          "%s: the flash differs from %s" % (board.name, hex_path))
    banner = "kolbix-sim: running, flash crc32 0x" + crc_of(hex_path)
    check(any(banner in line for line in job.lines("target")),
          "%s: the job log shows no %r: %s" % (board.name, banner, job.lines("target")[-3:]))
    check(job.results().get(("0_banner", "runs-the-image"), {}).get("result") == "pass",
          "%s: the banner test case did not pass" % board.name)
    check(board.sim.events("banner")[-1]["crc32"] == "0x" + crc_of(hex_path),
          "%s: the board's own banner event: %s" % (board.name, board.sim.events("banner")[-1:]))


def figure(text):
    """Printed, and kept in the results folder beside the cases' records."""
    print("  " + text)
    results = os.environ.get("KOLBIX_VM_RESULTS")
    if results:
        with open(os.path.join(results, "lava_vm_figures.txt"), "a") as f:
            f.write(text + "\n")


def write_reports(board):
    return [e for e in board.sim.events("report") if e["kind"] == "block"]


# ---------------------------------------------------------------- cases

@case
def one_job_programs_a_board_and_sees_its_banner():
    board = Board("one", 27)
    try:
        hex_path = image_for(27, 1)
        job = Job(board, hex_path).wait()
        check_programmed(board, hex_path, job)
        figure("one board: the job took %.1f s" % job.seconds)
    finally:
        board.close()


@case
def four_boards_four_jobs_at_once():
    # Models without a bootloader update (29 and 32 at version 1.01 would get one, whose
    # payload stays in the flash where the image has no data).
    models = (25, 27, 28, 30)
    boards = []
    try:
        for i, model in enumerate(models):
            boards.append(Board("four%d" % i, model))
        images = [image_for(b.model, 10 + i) for i, b in enumerate(boards)]
        start = time.monotonic()
        jobs = [Job(b, h) for b, h in zip(boards, images)]
        for j in jobs:
            j.wait()
        wall = time.monotonic() - start
        for board, hex_path, job in zip(boards, images, jobs):
            check_programmed(board, hex_path, job)
            # Its own pass only: one reboot, and every block a block of its own image.
            check(len([e for e in board.sim.events("report") if e["kind"] == "reboot"]) == 1,
                  "%s: more than one pass reached it" % board.name)
        figure("four boards at once: %.1f s in all; the jobs %s s" %
               (wall, ", ".join("%.1f" % j.seconds for j in jobs)))
    finally:
        for b in boards:
            b.close()


@case
def a_board_that_stays_away_and_a_broken_image_fail_their_jobs():
    board = Board("fail", 26)
    try:
        good = image_for(26, 20)
        check(board.sim.ctl("fault", "ignore-request", "on") == "ok", "fault refused")
        job = Job(board, good, flash_timeout=3).wait()
        check(job.result == "fail", "board away: job %s" % job.result)
        check(any("Returned 5 in" in line for line in job.lines()),
              "no exit code 5 in the job log:\n%s" % job.excerpt())
        check(any("the running board did not enter its bootloader when asked" in line
                  for line in job.lines()), "no word of the ignored request:\n%s" % job.excerpt())
        check(not write_reports(board), "a board that stayed away was written")
        check(board.sim.ctl("fault", "ignore-request", "off") == "ok", "fault refused")

        broken = os.path.join(WORK, "broken.hex")
        with open(good) as f:
            lines = f.read().splitlines()
        lines[3] = lines[3][:-2] + "00"  # a wrong checksum on line 4
        with open(broken, "w") as f:
            f.write("\n".join(lines) + "\n")
        # What the flasher says of this file, called the way the deploy calls it (the image
        # in image/ under the current folder).
        direct = os.path.join(WORK, "direct")
        os.makedirs(os.path.join(direct, "image"), exist_ok=True)
        shutil.copy(broken, os.path.join(direct, "image"))
        said = subprocess.run([FLASH, "--port", board.port, "--timeout", "1", "image/broken.hex"],
                              capture_output=True, text=True, cwd=direct)
        check(said.returncode == 2 and said.stderr.strip(), "the flasher on the broken file: %d %r"
              % (said.returncode, said.stderr))
        asked_before = len(board.sim.events("reboot_request"))
        job = Job(board, broken).wait()
        check(job.result == "fail", "broken image: job %s" % job.result)
        check(any("Returned 2 in" in line for line in job.lines()),
              "no exit code 2 in the job log:\n%s" % job.excerpt())
        for line in said.stderr.strip().splitlines():
            if line.startswith("Waiting for a board"):
                continue
            check(any(line in logged for logged in job.lines()),
                  "the job log lacks the flasher's %r:\n%s" % (line, job.excerpt()))
        check(not write_reports(board), "the broken image reached the board")
        # The file is read before the board is asked: it still runs its program.
        check(len(board.sim.events("reboot_request")) == asked_before,
              "the board was asked into its bootloader for a broken image")

        # The failed flashes left it running its program; the next job programs it.
        job = Job(board, good).wait()
        check_programmed(board, good, job)
    finally:
        board.close()


def main(argv):
    global FLASH
    if not argv:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 1
    FLASH = os.path.abspath(argv[0])
    os.makedirs(WORK, exist_ok=True)
    results = os.environ.get("KOLBIX_VM_RESULTS")
    if results and os.path.exists(os.path.join(results, "lava_vm_figures.txt")):
        os.unlink(os.path.join(results, "lava_vm_figures.txt"))
    return run(CASES.select(*parse_selection(argv[1:])), results="lava_vm.json")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
