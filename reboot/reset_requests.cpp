#include <utility>

#include "board/board_ids.h"
#include "board/protocol_codes.h"
#include "client/messages.h"
#include "reboot/board_interfaces.h"
#include "reboot/reboot_run.h"
#include "reboot/verbose_log.h"

namespace kolbix {

namespace {
constexpr int EJECT_TRIES = 4;
constexpr int PAUSE_BEFORE_EJECT_MS = 50;
constexpr int PAUSE_AFTER_REFUSAL_MS = 350;

bool ejectWithRetries(RebootRun* run, const platform::UsbDiskInfo& disk) {
    for (int attempt = 0; attempt < EJECT_TRIES; ++attempt) {
        std::string reason;
        if (run->devices.ports->ejectUsbDisk(disk, &reason) == 0)
            return true;
        verbose_log("eject %s refused: %s", disk.devicePath.c_str(), reason.c_str());
        // The pause follows the last refusal too, so four refusals take 4 * 350 = 1400 ms.
        run->devices.clock->sleepMs(PAUSE_AFTER_REFUSAL_MS);
    }
    return false;
}
}  // namespace

void do_reset(RebootRun* run) {
    // Without this check the loop below would never end; with an entry in either list it ends
    // within two turns.
    if (run->serial_ports.empty() && run->hid_devices.empty())
        return;
    for (;;) {
        // The turn moves on even when its list is empty. With three ports and one HID device,
        // turns 1, 2 and 3 go to serial, HID, serial; turn 4 finds no HID device, and turn 5 in
        // the same call takes the last port.
        int turn = run->reset_turn++;
        if (turn % 2 != 0 && !run->serial_ports.empty()) {
            std::string path = run->serial_ports.front();
            run->serial_ports.pop_front();
            verbose_log("do_reset (serial) %s", path.c_str());
            serial_reboot(run, path);
            return;
        }
        if (turn % 2 == 0 && !run->hid_devices.empty()) {
            HidRebootTarget device = std::move(run->hid_devices.front());
            run->hid_devices.pop_front();
            verbose_log("do_reset (hid)");
            hid_send_feature(run, std::move(device));
            return;
        }
    }
}

// The board's program takes a change of the line to 134 baud as the request to enter its
// bootloader; the old settings go back at once so the port is left as it was found.
void serial_reboot(RebootRun* run, const std::string& path) {
    platform::PortOps& ports = *run->devices.ports;
    platform::SerialSettings found;
    const DeviceHandle port = ports.openSerialExclusive(path, &found);
    // The path is already off the list, so a port that can't be opened is passed over for the rest
    // of the run.
    if (!port.isOpen())
        return;
    if (ports.setSerialBaudRate(port.fd(), REBOOT_BAUD_RATE))
        ports.restoreSerialSettings(port.fd(), found);
}

void hid_send_feature(RebootRun* run, HidRebootTarget device) {
    verbose_log("hid_send_feature");
    if (device.vendorId == BOARD_VENDOR_ID && device.productId == PRODUCT_WITH_DISK) {
        eject_usb_disk(run, device);
    }
    uint8_t report[5] = {0, HID_REBOOT_CODE[0], HID_REBOOT_CODE[1], HID_REBOOT_CODE[2],
                         HID_REBOOT_CODE[3]};
    // A refusal is printed and nothing more; the parameter owns the handle, so the node closes on
    // return either way.
    if (run->devices.hid->sendFeatureReport(device.node.fd(), report, sizeof report) != 0) {
        print_line(run->out, "error sending reboot command");
    }
}

void eject_usb_disk(RebootRun* run, const HidRebootTarget& device) {
    int failures = 0;
    for (const platform::UsbDiskInfo& disk :
         run->devices.ports->findUsbDisks(device.vendorId, device.productId)) {
        print_line(run->out, "Attemping to safely remove USB Disk...");
        std::fflush(run->out);
        run->devices.clock->sleepMs(PAUSE_BEFORE_EJECT_MS);
        // One ejected disk is enough: those after it are not tried, and earlier failures are not
        // reported.
        if (ejectWithRetries(run, disk))
            return;
        failures += 1;
    }
    if (failures > 0)
        print_line(run->out, "Unable to safely remove USB Disk");
}

}  // namespace kolbix
