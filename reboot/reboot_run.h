#pragma once
// One run of kolbix_reboot: find the running boards, make sure the loader is idle with a
// readable file in automatic mode, then ask the boards one after the other to enter their
// bootloader until the loader reports that one came online.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "client/loader_client.h"
#include "platform/devices.h"

namespace kolbix {

struct HidRebootTarget {
    DeviceHandle node;  // open until its request is sent or the run ends
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

struct RebootRun {
    RebootRun(platform::Devices machine, std::FILE* output) : devices(machine), out(output) {}

    platform::Devices devices;  // the boards' ports, HID interfaces and disks, and the clock
    std::FILE* out;
    // Filled once at the start; each request takes its entry off for good.
    std::deque<std::string> serial_ports;
    std::deque<HidRebootTarget> hid_devices;
    int reset_turn = 1;  // odd: a serial port's turn; even: a HID device's
};

// "-v" as the first argument, and only there.
bool verbose_requested(const std::vector<std::string>& arguments);

void find_serial_ports(RebootRun* run);
void add_serial_name(RebootRun* run, const std::string& path);
void find_hid_devices(RebootRun* run);

// One request to the next device in turn; nothing when both lists are empty.
void do_reset(RebootRun* run);
void serial_reboot(RebootRun* run, const std::string& path);
// Sends the reboot request and closes the device.
void hid_send_feature(RebootRun* run, HidRebootTarget device);
void eject_usb_disk(RebootRun* run, const HidRebootTarget& device);

// Closes the HID devices that no request used.
void release_devices(RebootRun* run);

// The exit status: 0 when the board came online in its bootloader, when one already waiting
// was handed to the loader, and when no board answered (after saying so); 1 on every error.
int run_reboot(RebootRun* run, LoaderClient* client);

}  // namespace kolbix
