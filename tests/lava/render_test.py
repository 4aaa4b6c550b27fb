"""The example device dictionaries rendered with the LAVA server's own templates and code
(render_device.py), and the example job validated by lava-run against each of them, on the
host. Exit status 77 (skipped) without the Debian packages lava-server and lava-dispatcher."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import yaml

from caserunner import Cases, check, run

HERE = os.path.dirname(os.path.abspath(__file__))
LAVA = os.path.join(HERE, "..", "..", "integrations", "lava")

CASES = Cases()
# hostname: (port, model, serial device, flash timeout)
EXAMPLES = {
    "kolbix-01": ("1-2.3", 27, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.3:1.0", 60),
    "kolbix-02": ("1-2.4", 29, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2.4:1.0", 60),
    "kolbix-03": ("3-1.1", 26, "/dev/serial/by-path/pci-0000:03:00.0-usb-0:1.1:1.0", 120),
}


def rendered(hostname):
    from render_device import render
    return yaml.safe_load(render(os.path.join(LAVA, "devices"), hostname, LAVA))


@CASES.case
def example_dictionaries_render_to_flasher_minimal_and_serial():
    for hostname, (port, model, serial, timeout) in EXAMPLES.items():
        d = rendered(hostname)
        commands = d["actions"]["deploy"]["methods"]["flasher"]["commands"]
        check(commands == ["kolbix_flash --port %s --reboot-first --timeout %d {IMAGE}" % (port, timeout),
                           "udevadm wait --timeout %d %s" % (timeout, serial)],
              "%s: deploy commands %s" % (hostname, commands))
        check("minimal" in d["actions"]["boot"]["methods"] and
              "serial" in d["actions"]["boot"]["connections"], "%s: boot %s" % (hostname, d["actions"]["boot"]))
        check(d["commands"]["connect"] == "picocom --quiet --baud 115200 " + serial,
              "%s: connect %r" % (hostname, d["commands"].get("connect")))
        check(d["static_info"] == [{"board_model": model, "usb_port": port, "serial_device": serial}],
              "%s: static_info %s" % (hostname, d["static_info"]))
        check(not any(k in d["commands"] for k in ("power_on", "power_off", "hard_reset")),
              "%s: power commands the lab did not give: %s" % (hostname, d["commands"]))


@CASES.case
def dictionary_without_port_or_serial_device_is_refused():
    """Rendered without its port, the flash command would read "--port  --reboot-first" and
    fail every job: the server's own rendering must refuse such a dictionary."""
    with open(os.path.join(LAVA, "devices", "kolbix-01.jinja2")) as f:
        example = f.read()
    work = tempfile.mkdtemp(prefix="lava-refuse-")
    try:
        rows = {
            "no-port": (re.sub(r"(?m)^{% set port = .*\n", "", example), "set_port"),
            "empty-port": (example.replace("port = '1-2.3'", "port = ''"), "set_port"),
            "no-serial-device": (re.sub(r"(?m)^{% set serial_device = .*\n", "", example),
                                 "set_serial_device"),
        }
        for hostname, (text, named) in rows.items():
            check(text != example, "%s: the example did not change" % hostname)
            with open(os.path.join(work, hostname + ".jinja2"), "w") as f:
                f.write(text)
            r = subprocess.run(["/usr/bin/python3", "-B", os.path.join(HERE, "render_device.py"),
                                work, hostname, LAVA], capture_output=True, text=True, timeout=60)
            check(r.returncode == 2 and "kolbix_device_dictionary_must_" + named in r.stderr,
                  "%s: rendered (exit %d): %s" % (hostname, r.returncode,
                                                  (r.stdout + r.stderr)[-400:]))
    finally:
        shutil.rmtree(work)


@CASES.case
def example_job_validates_on_each_example_device():
    work = tempfile.mkdtemp(prefix="lava-render-")
    try:
        hex_path = os.path.join(work, "blink.hex")
        with open(hex_path, "w") as f:
            f.write(":0400000001020304F2\n:00000001FF\n")
        with open(os.path.join(LAVA, "jobs", "kolbix-blink.yaml")) as f:
            job = yaml.safe_load(f)
        # An https URL would be looked up while validating; the job's shape is what counts.
        job["actions"][0]["deploy"]["images"]["image"]["url"] = "file://" + hex_path
        job_path = os.path.join(work, "job.yaml")
        with open(job_path, "w") as f:
            yaml.safe_dump(job, f)
        for hostname in EXAMPLES:
            device = os.path.join(work, hostname + ".yaml")
            with open(device, "w") as f:
                yaml.safe_dump(rendered(hostname), f)
            out = os.path.join(work, hostname)
            r = subprocess.run(["lava-run", "--validate", "--job-id", "1", "--output-dir", out,
                                "--device", device, job_path], capture_output=True, text=True,
                               timeout=60)
            passed = '"case": "validate", "definition": "lava", "result": "pass"'
            check(r.returncode == 0 and passed in r.stderr,
                  "%s: lava-run --validate: %s" % (hostname, (r.stdout + r.stderr)[-800:]))
    finally:
        shutil.rmtree(work)


def main():
    if not os.path.exists("/usr/share/lava-server/device-types/base.jinja2") or \
            not shutil.which("lava-run"):
        print("SKIP: lava-server and lava-dispatcher are not installed")
        return 77
    return run(CASES.select(), results=None)


if __name__ == "__main__":
    sys.exit(main())
