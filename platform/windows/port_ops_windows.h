#pragma once
// The PortOps of the Windows tables (the boards' COM ports and USB disks), which the devices
// table function hands out beside the HID table.
#include "platform/devices.h"

namespace kolbix::platform {

PortOps& windowsPortOps();

}  // namespace kolbix::platform
