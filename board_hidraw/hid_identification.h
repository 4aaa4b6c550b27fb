#pragma once
// The one way the system tells a bootloader from any other HID device: the search that opens
// one, production mode's look at the ports and --list all take a device for a bootloader here.
#include "board/hid_device.h"
#include "platform/devices.h"

namespace kolbix {

// How far a device got; each step is tried only when the one before passed.
enum class BootloaderMatch {
    OtherIds,              // not the bootloader's vendor and product
    DescriptorUnreadable,  // the report descriptor could not be had
    DescriptorUnparsed,    // the report descriptor does not parse
    OtherOutputValue,      // not the single output value of a bootloader's write report
    OtherCollection,       // another usage page, or a usage that is no board model
    Bootloader,
};

struct BootloaderIdentity {
    BootloaderMatch match = BootloaderMatch::OtherIds;
    platform::HidCapabilities caps;  // what the descriptor declares, once it parsed

    // The board model for a bootloader, else 0.
    BoardModel model() const { return match == BootloaderMatch::Bootloader ? caps.usage : 0; }
};

// Decided without opening the node. Only a device with the bootloader's ids is worth its
// descriptor: for it, and only for it, *info gets its release number and descriptor.
BootloaderIdentity identifyBootloader(platform::HidOps& hid, platform::HidDeviceInfo* info);

}  // namespace kolbix
