#include "flash/board_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>

#include "base/format_string.h"
#include "board/board_catalogue.h"
#include "board/board_ids.h"
#include "board_hidraw/hid_identification.h"
#include "flash/flash_events.h"
#include "platform/usb_port.h"

namespace kolbix::flash {

namespace {

std::string portOrUnknown(const std::string& port) {
    // The placeholder also serves as a map key, so running devices without a port share one entry.
    return port.empty() ? "?" : port;
}

template <size_t N>
bool isListed(const std::array<uint16_t, N>& list, uint16_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool takesRebootRequest(platform::HidOps& hid, platform::HidDeviceInfo* info) {
    platform::HidCapabilities caps;
    return info->vendorId == BOARD_VENDOR_ID && isListed(VENDOR_HID_PRODUCT_IDS, info->productId) &&
           hid.describe(info) && hid.identify(*info, &caps) &&
           caps.usagePage == VENDOR_HID_USAGE_PAGE;
}

void addHidDevices(const platform::Devices& devices, std::vector<ListedBoard>* bootloaders,
                   std::map<std::string, ListedBoard>* running) {
    std::vector<platform::HidDeviceInfo> present;
    if (!devices.hid->enumerate(&present))
        return;
    for (platform::HidDeviceInfo& info : present) {
        const std::string port = portOrUnknown(platform::usbPortOfHidDevice(info));
        if (const BoardModel model = identifyBootloader(*devices.hid, &info).model()) {
            ListedBoard board;
            board.port = port;
            board.inBootloader = true;
            board.codeSize = findBoardModel(model)->codeSize;
            board.modelName = boardName(board.codeSize);
            board.version = decodeBootloaderVersion(info.releaseNumber);
            board.bootloaderNode = info.nodePath;
            bootloaders->push_back(board);
        } else if (takesRebootRequest(*devices.hid, &info)) {
            (*running)[port].interfaces.push_back(
                {RebootWay::Hid, info.nodePath, info, info.productId});
        }
    }
}

void addSerialPorts(const platform::Devices& devices, std::map<std::string, ListedBoard>* running) {
    for (const platform::SerialPortInfo& port : devices.ports->findSerialPorts(
             BOARD_VENDOR_ID, {SERIAL_PRODUCT_IDS.begin(), SERIAL_PRODUCT_IDS.end()})) {
        (*running)[portOrUnknown(platform::usbPortOfTty(port.nodePath))].interfaces.push_back(
            {RebootWay::Serial, port.nodePath, {}, port.productId});
    }
}

void addDisks(const platform::Devices& devices, std::map<std::string, ListedBoard>* running) {
    // The port comes from the disk's USB path, while the node kept for the reboot is its block
    // device.
    for (const platform::UsbDiskInfo& disk :
         devices.ports->findUsbDisks(BOARD_VENDOR_ID, PRODUCT_WITH_DISK)) {
        (*running)[portOrUnknown(platform::usbPortOfSysfsPath(disk.usbPath))].interfaces.push_back(
            {RebootWay::Disk, disk.devicePath, {}, PRODUCT_WITH_DISK});
    }
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    // The separator goes in once there is text before it, so "a" and "b" give "a,b" and an empty
    // list gives "".
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

std::vector<std::string> wayNames(const ListedBoard& board) {
    std::vector<std::string> names;
    // Same order as nodes(), so for a running board the nth way belongs to the nth node.
    for (const RebootInterface& i : board.interfaces)
        names.push_back(rebootWayName(i.way));
    return names;
}

std::vector<std::string> nodes(const ListedBoard& board) {
    // A bootloader's node is kept apart from `interfaces`, which stays empty for it.
    if (board.inBootloader)
        return {board.bootloaderNode};
    std::vector<std::string> paths;
    for (const RebootInterface& i : board.interfaces)
        paths.push_back(i.nodePath);
    return paths;
}

std::string jsonList(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    for (const std::string& item : items)
        quoted.push_back(jsonString(item));
    return "[" + joined(quoted, ",") + "]";
}

}  // namespace

const char* rebootWayName(RebootWay way) {
    switch (way) {
        case RebootWay::Serial:
            return "serial";
        case RebootWay::Hid:
            return "hid";
        case RebootWay::Disk:
            return "disk";
    }
    // Reached only by a value outside the enumerators; every path has to return a string.
    return "serial";
}

std::vector<ListedBoard> findBoards(const platform::Devices& devices) {
    std::vector<ListedBoard> boards;
    std::map<std::string, ListedBoard> running;
    // Serial ports, then HID, then disks: this call order gives `interfaces` the order promised in
    // the header.
    addSerialPorts(devices, &running);
    addHidDevices(devices, &boards, &running);
    addDisks(devices, &running);
    // Sorting comes before the running boards are appended, so bootloaders stay in front. Ports
    // compare as text, which puts "1-10" before "1-2", and equal ports keep the order they were
    // found in.
    std::stable_sort(boards.begin(), boards.end(),
                     [](const ListedBoard& a, const ListedBoard& b) { return a.port < b.port; });
    // The map already iterates in port order, so these entries need no sort. Until here the port
    // exists only as the key.
    for (auto& [port, board] : running) {
        board.port = port;
        boards.push_back(board);
    }
    return boards;
}

std::string plainListLine(const ListedBoard& board) {
    if (board.inBootloader) {
        return formatString("%s\tbootloader\t%s\t%d\t%s\t-\t%s", board.port.c_str(),
                            board.modelName.c_str(), board.codeSize,
                            versionText(board.version).c_str(), board.bootloaderNode.c_str());
    }
    // Both branches write seven fields, so a column keeps its meaning whatever the state.
    return formatString("%s\trunning\t-\t-\t-\t%s\t%s", board.port.c_str(),
                        joined(wayNames(board), ",").c_str(), joined(nodes(board), ",").c_str());
}

std::string jsonListLine(const ListedBoard& board) {
    std::string line = "{\"port\":" + jsonString(board.port) +
                       ",\"state\":" + jsonString(board.inBootloader ? "bootloader" : "running");
    if (board.inBootloader) {
        line += ",\"model\":" + jsonString(board.modelName) +
                formatString(",\"code_size\":%d", board.codeSize) +
                ",\"bootloader\":" + jsonString(versionText(board.version));
    } else {
        // Indexing 0 needs at least one interface; findBoards() creates a running entry only while
        // appending one. The first is the serial port's if there is one. The id is a string of
        // four or more hex digits: 0x48 gives "0048".
        line += ",\"product\":" + jsonString(formatString("%04x", board.interfaces[0].productId));
    }
    // For a bootloader "reboot" comes out as [] and "nodes" holds its single node.
    return line + ",\"reboot\":" + jsonList(wayNames(board)) +
           ",\"nodes\":" + jsonList(nodes(board)) + "}";
}

}  // namespace kolbix::flash
