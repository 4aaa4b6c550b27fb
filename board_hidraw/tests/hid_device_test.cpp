#include "board/hid_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board_hidraw/hid_access.h"
#include "fake_bootloaders.h"

namespace kolbix {
namespace {

using fixtures::FakeHid;
using fixtures::FakeHidDevice;
using fixtures::LogCollector;
using Lines = std::vector<std::string>;

// Usages 24 and 34 lie just outside the accepted models 25 to 33. Each case changes a valid
// bootloader of model 30 just enough to reach one check of the identification or the open.
TEST(HidIdentification, OpensOnlyBootloadersOfTheNineModels) {
    struct Case {
        const char* what;
        std::function<void(FakeHidDevice&)> change;
        bool opened;
    };
    const Case cases[] = {
        {"a plain bootloader", [](FakeHidDevice&) {}, true},
        {"usage page 0xFF00", [](FakeHidDevice& d) { d.caps->usagePage = 0xFF00; }, false},
        {"usage 34", [](FakeHidDevice& d) { d.caps->usage = 34; }, false},
        {"usage 24", [](FakeHidDevice& d) { d.caps->usage = 24; }, false},
        {"another vendor", [](FakeHidDevice& d) { d.info.vendorId = 0x16C1; }, false},
        {"another product", [](FakeHidDevice& d) { d.info.productId = 0x0483; }, false},
        {"no output value", [](FakeHidDevice& d) { d.caps->outputValueUsages.clear(); }, false},
        {"two output values",
         [](FakeHidDevice& d) {
             d.caps->outputValueUsages = {1, 2};
         },
         false},
        {"usage 27, output value 0x2D",
         [](FakeHidDevice& d) {
             // The usage has to change too, because the output value's own usage is compared for
             // model 27 alone. With usage 26 the same 0x2C is accepted.
             d.caps->usage = 27;
             d.caps->outputValueUsages = {0x2D};
         },
         true},
        {"usage 27, output value 0x2C",
         [](FakeHidDevice& d) {
             d.caps->usage = 27;
             d.caps->outputValueUsages = {0x2C};
         },
         false},
        {"usage 26, output value 0x2C",
         [](FakeHidDevice& d) {
             d.caps->usage = 26;
             d.caps->outputValueUsages = {0x2C};
         },
         true},
        {"descriptor unreadable", [](FakeHidDevice& d) { d.info.descriptorReadable = false; },
         false},
        {"descriptor malformed", [](FakeHidDevice& d) { d.parses = false; }, false},
        {"node vanished before the open", [](FakeHidDevice& d) { d.openError = ENOENT; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHid hid;
        hid.hidNodes.push_back(FakeHid::bootloader(30, 0));
        c.change(hid.hidNodes[0]);
        HidAccess access;
        const platform::Devices backend = hid.devices();
        HidDevice* device = hidOpen(access, backend);
        EXPECT_EQ(device != nullptr, c.opened);
        if (device) {
            EXPECT_EQ(device->model, hid.hidNodes[0].caps->usage);
        }
        // Also reached with nullptr when the search found nothing, which hidClose has to accept.
        hidClose(device);
        // Where the identification rejects the node, nothing is opened and both lists stay empty.
        EXPECT_EQ(hid.closedFds, hid.openedFds) << "every handle is released";
    }
}

TEST(HidIdentification, EveryModelIsOpenedWithItsModelAndVersion) {
    for (uint32_t model = 25; model <= 33; ++model) {
        FakeHid hid;
        hid.hidNodes.push_back(FakeHid::bootloader(model, 4, 0x0102));
        HidAccess access;
        const platform::Devices backend = hid.devices();
        HidDevice* device = hidOpen(access, backend);
        ASSERT_NE(device, nullptr) << model;
        EXPECT_EQ(device->model, model);
        // The release number is read as decimal digits, so 0x0102 gives 102 and not 258.
        EXPECT_EQ(hidVersion(device), 102);
        EXPECT_EQ(device->nodePath, "/dev/hidraw4");
        hidClose(device);
    }
}

// The foreign device is passed over by its ids, without an open. The search returns at model 29,
// so the node of model 32 is not touched either.
TEST(HidIdentification, TheFirstBootloaderInEnumerationOrderIsOpened) {
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::other(0x046D, 0xC077, 0));
    hid.hidNodes.push_back(FakeHid::bootloader(29, 1));
    hid.hidNodes.push_back(FakeHid::bootloader(32, 2));
    HidAccess access;
    const platform::Devices backend = hid.devices();
    HidDevice* device = hidOpen(access, backend);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->model, 29u);
    EXPECT_EQ(hid.openedFds.size(), 1u) << "only the chosen node is opened";
    hidClose(device);
}

TEST(HidIdentification, AQuietSearchDescribesOnlyDevicesWithTheBootloaderIds) {
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::other(0x046D, 0xC077, 0));
    // Shares the vendor id but not the product id, and both have to match before a quiet search
    // describes a device.
    hid.hidNodes.push_back(FakeHid::other(0x16C0, 0x0483, 1));
    FakeHidDevice wrongPage = FakeHid::bootloader(26, 2);
    // The ids still match, so this node is described first and then turned down for its usage
    // page.
    wrongPage.caps->usagePage = 0xFF00;
    hid.hidNodes.push_back(wrongPage);
    const platform::Devices backend = hid.devices();
    HidAccess access;
    access.hidQuiet = true;
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(hid.describedNodes, Lines{"/dev/hidraw2"});

    // A search that logs every device's release number needs every device described.
    hid.describedNodes.clear();
    // The fruitless search above left hidQuiet set, so it has to be cleared to get a logging
    // search.
    access.hidQuiet = false;
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(hid.describedNodes, (Lines{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2"}));
}

// In the expected values each byte stands for two decimal digits, and a byte with a hex digit
// above 9 counts as 0. So 0x1A05 gives 0 * 100 + 5 = 5, and 0x00A1 gives 0, not 1.
TEST(BootloaderVersion, DecodesTheBcdReleaseNumber) {
    const std::pair<uint16_t, int32_t> cases[] = {
        {0x0101, 101},  {0x0102, 102}, {0x1A05, 5}, {0x00A1, 0},
        {0x9999, 9999}, {0x0000, 0},   {0x0A0A, 0}, {0x1234, 1234},
    };
    for (const auto& [release, version] : cases) {
        EXPECT_EQ(decodeBootloaderVersion(release), version) << std::hex << release;
    }
}

TEST(HidQuiet, OnlyTheFirstFruitlessSearchAfterAChangeIsLogged) {
    LogCollector log;
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::other(0x046D, 0xC077, 0));
    FakeHidDevice wrongPage = FakeHid::bootloader(26, 1, 0x0100);
    wrongPage.caps->usagePage = 0xFF00;
    hid.hidNodes.push_back(wrongPage);
    HidAccess access;
    const platform::Devices backend = hid.devices();

    EXPECT_EQ(hidOpen(access, backend), nullptr);
    const Lines fullSearch = {
        std::string(kolbix::platform::hidLogTag()) + " vid:046D pid:C077 ver:0000",
        std::string(kolbix::platform::hidLogTag()) + " vid:16C0 pid:0478 ver:0100",
        std::string(kolbix::platform::hidLogTag()) + " usage_page:FF00, usage:001A",
    };
    EXPECT_EQ(log.take(), fullSearch);
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(), Lines{});

    hid.hidNodes.push_back(FakeHid::bootloader(29, 2));
    HidDevice* device = hidOpen(access, backend);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(log.take(), Lines{}) << "still quiet from the fruitless searches";

    EXPECT_EQ(hidIsOnline(access, backend, device), 0);
    EXPECT_EQ(hidIsOnline(access, backend, device), 0);
    EXPECT_EQ(log.take(), Lines{std::string(kolbix::platform::hidLogTag()) +
                                "HidD_GetPreparsedData ok, device still online :-)"});

    hid.hidPresent = false;
    hid.hidNodes.pop_back();
    EXPECT_EQ(hidIsOnline(access, backend, device), -1);
    EXPECT_EQ(log.take(), Lines{}) << "quiet since the last successful test";
    EXPECT_FALSE(access.hidQuiet);
    hidClose(device);

    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(), fullSearch);
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(), Lines{});
}

TEST(HidQuiet, PlatformFailuresTakeTheirLinesOnce) {
    LogCollector log;
    FakeHid hid;
    HidAccess access;
    const platform::Devices backend = hid.devices();
    hid.listAvailable = false;
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(),
              Lines{std::string(kolbix::platform::hidLogTag()) + "SetupDiGetClassDevs failed"});

    hid.listAvailable = true;
    access.hidQuiet = false;
    hid.hidNodes.push_back(FakeHid::bootloader(25, 0));
    hid.hidNodes[0].info.descriptorReadable = false;
    hid.hidNodes.push_back(FakeHid::bootloader(25, 1));
    hid.hidNodes[1].parses = false;
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(),
              (Lines{std::string(kolbix::platform::hidLogTag()) + " vid:16C0 pid:0478 ver:0101",
                     std::string(kolbix::platform::hidLogTag()) + "HidD_GetPreparsedData failed",
                     std::string(kolbix::platform::hidLogTag()) + " vid:16C0 pid:0478 ver:0101",
                     std::string(kolbix::platform::hidLogTag()) + "HidP_GetCaps failed"}));
}

TEST(HidPermission, ADeniedBootloaderIsReportedOncePerAppearance) {
    LogCollector log;
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::bootloader(30, 3));
    hid.hidNodes[0].openError = EACCES;
    HidAccess access;
    access.hidQuiet = true;  // polling has been quiet for a while
    const platform::Devices backend = hid.devices();
    const Lines denied = {std::string(kolbix::platform::hidLogTag()) +
                          "no permission to open bootloader /dev/hidraw3: install the udev rules "
                          "(udev/60-kolbix.rules) and plug the board in again"};

    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(), denied);
    EXPECT_EQ(access.deniedNode, "/dev/hidraw3");
    EXPECT_TRUE(access.deniedNodeIsNew);
    access.deniedNodeIsNew = false;

    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(hidOpen(access, backend), nullptr);
    }
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_FALSE(access.deniedNodeIsNew);

    hid.hidNodes.clear();  // unplugged
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(access.deniedNode, "");

    hid.hidNodes.push_back(FakeHid::bootloader(30, 3));  // plugged in again, same node number
    hid.hidNodes[0].info.sysfsPath += "-again";
    hid.hidNodes[0].openError = EPERM;
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(), denied);
    EXPECT_TRUE(access.deniedNodeIsNew);

    hid.hidNodes[0].openError = 0;  // the rules took effect
    HidDevice* device = hidOpen(access, backend);
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(access.deniedNode, "");
    hidClose(device);
}

TEST(HidPermission, OtherDevicesAndOtherErrorsAreNotPermissionTrouble) {
    LogCollector log;
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::bootloader(30, 0));
    // Open errors other than EACCES and EPERM are passed over without a record, so neither
    // deniedNode nor the flag changes.
    hid.hidNodes[0].openError = EBUSY;
    HidAccess access;
    const platform::Devices backend = hid.devices();
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(access.deniedNode, "");
    EXPECT_FALSE(access.deniedNodeIsNew);
}

TEST(HidLock, ABootloaderHeldByAnotherProgramIsLeftAloneUntilItLetsGo) {
    LogCollector log;
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::bootloader(30, 3));
    hid.hidNodes[0].heldElsewhere = true;
    HidAccess access;
    access.hidQuiet = true;  // polling has been quiet for a while
    const platform::Devices backend = hid.devices();
    const Lines busy = {std::string(kolbix::platform::hidLogTag()) +
                        "bootloader /dev/hidraw3 is in use by another program, left alone"};

    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(), busy);
    EXPECT_EQ(access.busyNode, "/dev/hidraw3");
    EXPECT_EQ(hid.closedFds, hid.openedFds) << "the held node is closed again";
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(hidOpen(access, backend), nullptr);
    }
    EXPECT_EQ(log.take(), Lines{}) << "once per appearance";
    EXPECT_EQ(access.busyNode, "/dev/hidraw3");
    EXPECT_EQ(access.deniedNode, "") << "a held board is no permission trouble";
    EXPECT_FALSE(access.deniedNodeIsNew);

    hid.hidNodes[0].heldElsewhere = false;  // the other program is done
    HidDevice* device = hidOpen(access, backend);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(access.busyNode, "");
    EXPECT_EQ(hid.lockedFds, std::set<int>{device->handle.fd()}) << "held while open";
    hidClose(device);
    EXPECT_TRUE(hid.lockedFds.empty()) << "the lock goes with the descriptor";

    hid.hidNodes[0].info.sysfsPath += "-again";  // replugged, and the other program was first
    hid.hidNodes[0].heldElsewhere = true;
    log.take();
    access.hidQuiet = true;
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(log.take(), busy) << "a new appearance";
    hid.hidNodes.clear();
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(access.busyNode, "") << "gone";
}

// Being held or denied makes the search skip a node, not end. The skipped ones are recorded even
// though the third board opens, because the records are updated before hidOpen returns the device.
TEST(HidLock, TheSearchGoesOnPastHeldAndDeniedBootloaders) {
    LogCollector log;
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::bootloader(30, 0));
    hid.hidNodes[0].heldElsewhere = true;
    hid.hidNodes.push_back(FakeHid::bootloader(29, 1));
    hid.hidNodes[1].openError = EACCES;
    hid.hidNodes.push_back(FakeHid::bootloader(32, 2));
    HidAccess access;
    access.hidQuiet = true;
    const platform::Devices backend = hid.devices();

    HidDevice* device = hidOpen(access, backend);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->model, 32u);
    EXPECT_EQ(access.busyNode, "/dev/hidraw0");
    EXPECT_EQ(access.deniedNode, "/dev/hidraw1");
    EXPECT_EQ(log.take().size(), 2u) << "one line for each";

    hidClose(device);
}

TEST(HidLock, ALockRefusedForAnotherReasonIsNoBusyBoard) {
    LogCollector log;
    FakeHid hid;
    hid.hidNodes.push_back(FakeHid::bootloader(30, 0));
    hid.onLock = [](int) {
        errno = ENOLCK;
        return -1;
    };
    HidAccess access;
    const platform::Devices backend = hid.devices();
    EXPECT_EQ(hidOpen(access, backend), nullptr);
    EXPECT_EQ(access.busyNode, "");
    EXPECT_EQ(hid.closedFds, hid.openedFds);
    const Lines lines = log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              std::string(kolbix::platform::hidLogTag()) +
                  "unable to lock bootloader /dev/hidraw0: " + std::string(std::strerror(ENOLCK)));
}

TEST(HidDevice, ANullDeviceIsHandledEverywhere) {
    FakeHid hid;
    HidAccess access;
    const platform::Devices backend = hid.devices();
    const uint8_t report[3] = {};
    EXPECT_EQ(hidVersion(nullptr), -1);
    EXPECT_EQ(hidIsOnline(access, backend, nullptr), -1);
    EXPECT_EQ(hidWriteReport(access, backend, nullptr, report, sizeof report, 0), -1);
    hidClose(nullptr);
    // The null device is turned down before the write loop starts, so the fake sees no attempt.
    EXPECT_EQ(hid.writeAttempts, 0);
    EXPECT_TRUE(hid.closedFds.empty());
}

}  // namespace
}  // namespace kolbix
