#pragma once
// The serial-port and USB-disk table of this system, for the devices table.
#include "platform/devices.h"

namespace kolbix::platform {

// COM ports through SetupAPI (SERIALCOMM where its Ports class is empty), their configuration
// block, and disks ejected through the configuration manager; lives for the whole run.
PortOps& windowsPortOps();

}  // namespace kolbix::platform
