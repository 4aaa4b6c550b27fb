#pragma once
// The boards present, as --list shows them and --reboot-first chooses among them: bootloaders
// (identified as the loader identifies them, without opening them) and boards running their
// program with the ways the reboot tool knows to ask them into their bootloader. One entry per
// USB port.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace kolbix::flash {

enum class RebootWay { Serial, Hid, Disk };

const char* rebootWayName(RebootWay way);

struct RebootInterface {
    RebootWay way = RebootWay::Serial;
    std::string nodePath;             // "/dev/ttyACM0", "/dev/hidraw2", "/dev/sdb"
    platform::HidDeviceInfo hidInfo;  // for RebootWay::Hid: what opening the node needs
    uint16_t productId = 0;
};

struct ListedBoard {
    std::string port;  // "?" when the device has no USB port
    bool inBootloader = false;
    // In its bootloader:
    std::string modelName;
    int32_t codeSize = 0;
    int version = 0;  // × 100
    std::string bootloaderNode;
    // Running its program:
    std::vector<RebootInterface> interfaces;  // serial ports first, then HID, then disks
};

// Bootloaders first, then running boards, each by port.
std::vector<ListedBoard> findBoards(const platform::Devices& devices);

// Tab-separated: port, state, model, code size, bootloader version, reboot ways, nodes; "-"
// where a field does not apply.
std::string plainListLine(const ListedBoard& board);
std::string jsonListLine(const ListedBoard& board);

}  // namespace kolbix::flash
