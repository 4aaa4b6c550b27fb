#include "platform/windows/serial_port_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "platform/windows/tests/fake_port_records.h"

namespace kolbix::platform {
namespace {

using testing::FakePortRecords;

const std::vector<uint16_t> SERIAL_PRODUCTS = {0x0483, 0x0487};

RegistryValue texts(const std::vector<std::string>& list) {
    RegistryValue value{REGISTRY_TEXT_LIST, {}};
    for (const std::string& text : list)
        value.bytes += text + '\0';
    value.bytes += '\0';
    return value;
}

RegistryValue text(const std::string& value) {
    return RegistryValue{REGISTRY_TEXT, value + '\0'};
}

PortsClassDevice port(uint32_t instance, RegistryValue ids, std::optional<RegistryValue> name) {
    return PortsClassDevice{instance, std::move(ids), true, std::move(name)};
}

std::vector<std::string> paths(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> found;
    for (const SerialPortInfo& p : ports)
        found.push_back(p.nodePath + " " + p.name + " " + std::to_string(p.productId));
    return found;
}

TEST(SerialPortSearch, TakesTheBoardsPortsOfThePortsClassInListOrder) {
    FakePortRecords records;
    const std::string board = "USB\\VID_16C0&PID_0483&REV_0100";
    records.ports = {
        // The id that matters need not be the first; case does not matter.
        port(0, texts({"USB\\VID_16C0&PID_0487&MI_00", "usb\\vid_16c0&pid_0487"}), text("COM12")),
        port(1, texts({"ACPI\\PNP0501"}), text("COM1")), port(2, texts({board}), text("COM3")),
        // Not a multi-string, no key, a port name of the wrong type, or no COM number at all.
        port(3, RegistryValue{REGISTRY_TEXT, board + '\0'}, text("COM4")),
        PortsClassDevice{4, texts({board}), false, std::nullopt},
        port(5, texts({board}), RegistryValue{4, std::string("\x05\0\0\0", 4)}),
        port(6, texts({board}), std::nullopt),
        port(7, texts({"USB\\VID_16C0&PID_0478"}), text("COM8")),
        port(8, texts({board}), RegistryValue{REGISTRY_TEXT, "COM999"}),  // no NUL of its own
    };
    for (const char* name : {"COM0", "COM1000", "COM5x", "LPT1", "com6", "COM", "COM-1"}) {
        records.ports.push_back(port(9, texts({board}), text(name)));
    }
    records.serialCommEntries = {{"\\Device\\Serial0", text("COM1")}};
    records.dosDevices = {{"COM1", "\\Device\\Serial0"}};

    EXPECT_EQ(paths(searchSerialPorts(records, 0x16C0, SERIAL_PRODUCTS)),
              (std::vector<std::string>{"\\\\.\\COM12 COM12 1159", "\\\\.\\COM3 COM3 1155",
                                        "\\\\.\\COM999 COM999 1155"}));
    EXPECT_EQ(records.serialCommReads, 0) << "a Ports class with devices is the whole answer";
}

TEST(SerialPortSearch, SaysWhatItFoundOfEachDeviceInTheTexts) {
    FakePortRecords records;
    records.ports = {
        port(7, texts({"USB\\VID_16C0&PID_0483&REV_0100", "USB\\VID_16C0&PID_0483"}), text("COM5")),
        PortsClassDevice{8, std::nullopt, false, std::nullopt}};
    std::vector<std::string> lines;
    bindLog([&](const std::string& line) { lines.push_back(line); });
    searchSerialPorts(records, 0x16C0, SERIAL_PRODUCTS);
    bindLog(nullptr);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "Device Instance: 7", "  DeviceRegistryProperty: acquired", "  Key type: REG_MULTI_SZ",
            "    property: USB\\VID_16C0&PID_0483&REV_0100", "    property: USB\\VID_16C0&PID_0483",
            "  Registry Key: acquired", "Device Instance: 8"}));
}

// Wine's Ports class is empty; SERIALCOMM lists the ports it mapped (ttyS0..3 and ttyACM0 as
// COM1..COM5) and its USB bus shows the board.
FakePortRecords wineLikeRecords() {
    FakePortRecords records;
    records.deviceIds = {
        "HID\\VID_845E&PID_0001\\0&0000&0&0", "USB\\VID_1D6B&PID_0002\\512&1537&1&0",
        "USB\\VID_16C0&PID_0483\\512&256&1&1", "USB\\VID_16C0&PID_0483&MI_00\\512&256&1&1"};
    for (int n = 1; n <= 5; ++n) {
        const std::string name = "COM" + std::to_string(n);
        records.serialCommEntries.push_back(
            {"\\Device\\Serial" + std::to_string(n - 1), text(name)});
        records.dosDevices[name] = "\\Device\\Serial" + std::to_string(n - 1);
    }
    return records;
}

TEST(SerialPortSearch, WithAnEmptyPortsClassOffersSerialCommsPortsNewestFirstWhenABoardIsOnUsb) {
    FakePortRecords records = wineLikeRecords();
    // An entry whose port has gone, one that is not a text, and a name listed twice.
    records.serialCommEntries.push_back({"\\Device\\Serial9", text("COM9")});
    records.serialCommEntries.push_back({"\\Device\\Serial7", RegistryValue{4, "\x07"}});
    records.serialCommEntries.push_back({"\\Device\\Serial5", text("COM3")});
    EXPECT_EQ(paths(searchSerialPorts(records, 0x16C0, SERIAL_PRODUCTS)),
              (std::vector<std::string>{"\\\\.\\COM5 COM5 1155", "\\\\.\\COM4 COM4 1155",
                                        "\\\\.\\COM3 COM3 1155", "\\\\.\\COM2 COM2 1155",
                                        "\\\\.\\COM1 COM1 1155"}));

    records.classAvailable = false;
    EXPECT_EQ(searchSerialPorts(records, 0x16C0, SERIAL_PRODUCTS).size(), 5u);
}

TEST(SerialPortSearch, WithAnEmptyPortsClassOffersNothingWithoutABoardOnUsb) {
    FakePortRecords records = wineLikeRecords();
    // The bootloader and a board whose program has no serial port are no reason to ask a port.
    records.deviceIds = {"USB\\VID_16C0&PID_0478\\1", "USB\\VID_16C0&PID_0486\\2"};
    EXPECT_TRUE(searchSerialPorts(records, 0x16C0, SERIAL_PRODUCTS).empty());
}

TEST(RegistryValue, ReadsTextsAsTheSystemMayLeaveThem) {
    EXPECT_EQ(registryTexts(std::string("a\0bc\0\0d\0", 8)), (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(registryTexts(std::string("a\0bc", 4)), (std::vector<std::string>{"a", "bc"}));
    EXPECT_TRUE(registryTexts(std::string("\0a\0", 3)).empty());
    EXPECT_TRUE(registryTexts("").empty());
    EXPECT_EQ(registryText(std::string("COM5\0junk", 9)), "COM5");
    EXPECT_EQ(usbIdPrefix(0x16C0, 0x048A), "USB\\Vid_16c0&Pid_048a");
}

}  // namespace
}  // namespace kolbix::platform
