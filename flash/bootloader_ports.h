#pragma once
// Production mode's look at the machine: which USB ports have a board in its bootloader now,
// identified as the loader identifies one, without opening it.
#include <map>
#include <string>

#include "platform/devices.h"

namespace kolbix::flash {

// Port → the bootloader's sysfs path there, which names this appearance of the board: the
// kernel numbers the HID device anew each time one is plugged in, so a board that left and
// came back (or the next board) has another. Bootloaders without a USB port are left out.
std::map<std::string, std::string> bootloadersByPort(const platform::Devices& devices);

}  // namespace kolbix::flash
