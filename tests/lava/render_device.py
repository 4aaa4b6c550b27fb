#!/usr/bin/python3
"""Renders a LAVA device dictionary into the device configuration a worker gets, with the
LAVA server's own code from the installed lava-server package: its sandboxed Jinja2
environment over the devices folder and the device-type folders (ours first, then the
package's base templates), then its device schema check. What `lava-server manage devices
check NAME` and `lavacli devices dict get --render NAME` do on a server, without its
database.

usage: render_device.py DEVICES_DIR HOSTNAME [DEVICE_TYPES_DIR]   (YAML on stdout)
DEVICE_TYPES_DIR defaults to integrations/lava beside this checkout."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DEVICE_TYPES = "/usr/share/lava-server/device-types"


def render(devices_dir, hostname, device_types_dir):
    from django.conf import settings
    if not settings.configured:
        settings.configure(DEVICES_PATH=devices_dir,
                           DEVICE_TYPES_PATHS=[device_types_dir, PACKAGE_DEVICE_TYPES],
                           HEALTH_CHECKS_PATH=os.path.join(devices_dir, "health-checks"),
                           EXTRA_CONTEXT_VARIABLES=[])
    import yaml
    from lava_scheduler_app.environment import devices
    from lava_scheduler_app.schema import validate_device
    text = devices().get_template(hostname + ".jinja2").render()
    validate_device(yaml.safe_load(text))
    return text


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 1
    types_dir = argv[3] if len(argv) == 4 else os.path.join(HERE, "..", "..", "integrations", "lava")
    try:
        sys.stdout.write(render(argv[1], argv[2], os.path.abspath(types_dir)))
    except Exception as e:  # the server's own errors: template, YAML or schema
        print("render_device.py: %s: %s: %s" % (argv[2], type(e).__name__, e), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
