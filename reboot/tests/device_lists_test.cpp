/*
 * Runs the device lists and the reset requests against FakeBoardDevices, which records requests,
 * speeds, sleeps and descriptors. A test sets up ports, HID nodes or disks, builds a RebootRun on
 * the fake and on captured output, calls the step in question, and compares the record and the
 * printed text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "board/protocol_codes.h"
#include "client/tests/captured_output.h"
#include "reboot/reboot_run.h"
#include "reboot/tests/fake_board_devices.h"

namespace kolbix {
namespace {

using testing::CapturedOutput;
using testing::FakeBoardDevices;

// Reduces the recorded requests to their names in order, so that a test can compare the whole
// sequence at once.
std::vector<std::string> requestsOf(const FakeBoardDevices& devices) {
    std::vector<std::string> names;
    for (const testing::DeviceRequest& r : devices.requests)
        names.push_back(r.what);
    return names;
}

// Beside two good devices, hidraw0 and hidraw6, each node breaks one condition of
// find_hid_devices, so a check that stopped working would show as an extra entry.
TEST(FindHidDevices, KeepsOnlyTheBoardsRebootInterfacesOpen) {
    FakeBoardDevices devices;
    devices.addHidDevice("/dev/hidraw0", 0x0482);
    devices.addHidDevice("/dev/hidraw1", 0x0483);                  // a serial product
    devices.addHidDevice("/dev/hidraw2", 0x0486, 0x1234);          // another vendor
    devices.addHidDevice("/dev/hidraw3", 0x0488, 0x16C0, 0xFF00);  // another page
    devices.addHidDevice("/dev/hidraw4", 0x0485);
    devices.hidNodes.back().info.descriptorReadable = false;
    devices.addHidDevice("/dev/hidraw5", 0x0486);
    devices.hidNodes.back().openError = EACCES;
    devices.addHidDevice("/dev/hidraw6", 0x0484);
    devices.addHidDevice("/dev/hidraw7", 0x0488);
    devices.hidNodes.back().info.reportDescriptor = {0x06, 0xC9};  // cut short

    CapturedOutput out;
    RebootRun run(devices.devices(), out.file());
    find_hid_devices(&run);
    ASSERT_EQ(run.hid_devices.size(), 2u);
    EXPECT_EQ(run.hid_devices[0].productId, 0x0482);
    EXPECT_EQ(run.hid_devices[1].productId, 0x0484);
    EXPECT_EQ(devices.openedFds.size(), 2u);  // nothing else was even opened

    release_devices(&run);
    // Equal lists mean that each descriptor was closed once, in the order of opening.
    EXPECT_EQ(devices.closedFds, devices.openedFds);
    EXPECT_TRUE(run.hid_devices.empty());
}

TEST(FindSerialPorts, TakesTheBoardsPortsAndCutsOverlongPaths) {
    FakeBoardDevices devices;
    devices.addSerialPort("/dev/ttyACM0", 0x0483);
    devices.addSerialPort("/dev/ttyACM1", 0x0484);  // not a serial product
    devices.addSerialPort("/dev/ttyACM2", 0x0487);
    CapturedOutput out;
    RebootRun run(devices.devices(), out.file());
    find_serial_ports(&run);
    // The 5 characters of /dev/ and 3000 more make 3005, of which 2039 are kept.
    add_serial_name(&run, "/dev/" + std::string(3000, 'x'));
    ASSERT_EQ(run.serial_ports.size(), 3u);
    EXPECT_EQ(run.serial_ports[0], "/dev/ttyACM0");
    EXPECT_EQ(run.serial_ports[1], "/dev/ttyACM2");
    EXPECT_EQ(run.serial_ports[2].size(), 2039u);
}

TEST(DoReset, AlternatesKindsStartingWithSerialAndAsksEachDeviceOnce) {
    FakeBoardDevices devices;
    CapturedOutput out;
    RebootRun run(devices.devices(), out.file());
    run.serial_ports = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2"};
    run.hid_devices.push_back(devices.target(7, 0x16C0, 0x0482));
    // Four devices but six calls: the last two find both lists empty and must do nothing.
    for (int i = 0; i < 6; ++i)
        do_reset(&run);
    // The first three calls use turns 1 to 3; the fourth finds no HID device at turn 4 and goes on
    // to turn 5.
    EXPECT_EQ(requestsOf(devices),
              (std::vector<std::string>{"serial /dev/ttyACM0", "feature 7", "serial /dev/ttyACM1",
                                        "serial /dev/ttyACM2"}));
    // Each port shows 134 for the request, then the 0 of the settings put back.
    EXPECT_EQ(devices.baudRates, (std::vector<unsigned>{134, 0, 134, 0, 134, 0}));
    EXPECT_EQ(devices.closedFds, std::vector<int>{7});

    // HID only: the serial turn is passed over at once.
    FakeBoardDevices hidOnly;
    RebootRun second(hidOnly.devices(), out.file());
    second.hid_devices.push_back(hidOnly.target(8, 0x16C0, 0x0482));
    second.hid_devices.push_back(hidOnly.target(9, 0x16C0, 0x0485));
    // reset_turn starts at 1, so this call passes over turn 1 and uses turn 2; the next passes
    // over 3 and uses 4.
    do_reset(&second);
    do_reset(&second);
    EXPECT_EQ(requestsOf(hidOnly), (std::vector<std::string>{"feature 8", "feature 9"}));
}

TEST(HidSendFeature, SendsTheRebootCodeAfterReportNumberZero) {
    FakeBoardDevices devices;
    CapturedOutput out;
    RebootRun run(devices.devices(), out.file());
    hid_send_feature(&run, devices.target(5, 0x16C0, 0x0486));
    ASSERT_EQ(devices.featureReports.size(), 1u);
    EXPECT_EQ(devices.featureReports[0],
              (std::vector<uint8_t>{0, HID_REBOOT_CODE[0], HID_REBOOT_CODE[1], HID_REBOOT_CODE[2],
                                    HID_REBOOT_CODE[3]}));
    EXPECT_EQ(out.text(), "");

    devices.featureRefused = true;
    hid_send_feature(&run, devices.target(6, 0x16C0, 0x0486));
    EXPECT_EQ(out.text(), "error sending reboot command\n");
    // Descriptor 6 is closed as well, although its report was refused.
    EXPECT_EQ(devices.closedFds, (std::vector<int>{5, 6}));
}

TEST(HidSendFeature, EjectsTheDiskOfABoardThatHasOneFirst) {
    struct Case {
        const char* name;
        int refusals;
        std::string output;
        int sleptMs;
        size_t ejectTries;
    };
    // The 50 ms pause comes once for the disk, and 350 ms follow each refusal: three give 50 +
    // 1050 = 1100 ms, four give 50 + 1400 = 1450 ms. With ten refusals prepared, the tries still
    // stop at four.
    const Case cases[] = {
        {"ejected at once", 0, "Attemping to safely remove USB Disk...\n", 50, 1},
        {"ejected on the last try", 3, "Attemping to safely remove USB Disk...\n", 50 + 3 * 350, 4},
        {"never ejected", 10,
         "Attemping to safely remove USB Disk...\nUnable to safely remove USB Disk\n", 50 + 4 * 350,
         4},
    };
    for (const Case& c : cases) {
        FakeBoardDevices devices;
        devices.disks = {{"/dev/sdb", "/sys/bus/usb/devices/1-1"}};
        devices.ejectRefusals = c.refusals;
        CapturedOutput out;
        RebootRun run(devices.devices(), out.file());
        hid_send_feature(&run, devices.target(5, 0x16C0, 0x0484));
        EXPECT_EQ(out.text(), c.output) << c.name;
        EXPECT_EQ(devices.sleptMs, c.sleptMs) << c.name;
        std::vector<std::string> expected(c.ejectTries, "eject /dev/sdb");
        expected.push_back("feature 5");  // the request goes out all the same
        EXPECT_EQ(requestsOf(devices), expected) << c.name;
    }

    FakeBoardDevices noDisk;
    CapturedOutput out;
    RebootRun run(noDisk.devices(), out.file());
    // The product is the one with a disk, but none is found, so neither an attempt nor a failure
    // is printed.
    hid_send_feature(&run, noDisk.target(5, 0x16C0, 0x0484));
    EXPECT_EQ(out.text(), "");
}

TEST(SerialReboot, MakesNoRequestOnAPortAnotherProgramHolds) {
    FakeBoardDevices devices;
    devices.heldPorts.insert("/dev/ttyACM0");
    CapturedOutput out;
    RebootRun run(devices.devices(), out.file());
    serial_reboot(&run, "/dev/ttyACM0");
    // An empty record shows that neither the request speed nor the old settings were sent to the
    // port.
    EXPECT_TRUE(devices.baudRates.empty());
    EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace kolbix
