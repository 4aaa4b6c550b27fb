#pragma once
// The serial-port and USB-disk table of this machine, for the devices table: the same on every
// system, since each backend provides the operations of serial_ports.h and usb_disk.h.
#include "platform/devices.h"

namespace kolbix::platform {

// Stateless; every handle it opens refers back to it. Lives for the whole run.
PortOps& systemPortOps();

}  // namespace kolbix::platform
