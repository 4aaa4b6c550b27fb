"""The helpers the test bed's Python groups, soaks and benches share: simulated boards, waiting,
ending processes, and Intel HEX text.

    from testbed import Sim, hex_image, hex_text, poll, stop

The groups' runners in the guest (guest-lib.sh) put tests/vm on PYTHONPATH, which makes this
package and the case runner importable from any folder; a host-side test gets it from CTest."""
from testbed.hidraw import hidraw_descriptor, parse_descriptor, send_feature
from testbed.intel_hex import hex_data, hex_image, hex_record, hex_text, write_hex
from testbed.polling import poll
from testbed.processes import StopOnExit, stop
from testbed.sim import Sim, attr, usb_parent

__all__ = ["Sim", "StopOnExit", "attr", "hex_data", "hex_image", "hex_record", "hex_text",
           "hidraw_descriptor", "parse_descriptor", "poll", "send_feature", "stop", "usb_parent",
           "write_hex"]
