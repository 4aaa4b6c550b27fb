#pragma once
// Misbehaviour a test can ask of a simulated board, on the command line or while it runs.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kolbix::sim {

struct Faults {
    bool stallAll = false;
    uint64_t stallAt = 0;         // the write report with this sequence number is stalled; 0 none
    uint32_t delayMs = 0;         // extra time before each write report is taken
    bool flashTiming = false;     // take each write report as slowly as the chip's flash would
    uint64_t vanishAt = 0;        // the board leaves USB when this write report arrives; 0 none
    bool ignoreReboot = false;    // the bootloader's reboot command does nothing
    bool ignoreRequest = false;   // the program ignores the serial and HID reboot requests
    bool updaterHang = false;     // the updater never comes back
    bool writerHang = false;      // the EEPROM writer never comes back
    int updaterVersion = 0;       // version x 100 after the updater; 0: the normal 102
    int backToBootloaderMs = -1;  // after a reboot, the bootloader instead of the program
    // Settings that take effect when the write report with that sequence number arrives,
    // before it is handled: a fault can then start or end at an exact point of a pass.
    std::vector<std::pair<uint64_t, std::string>> scheduled;
};

// Applies one fault setting such as "stall 3", "stall all", "delay 20", "vanish 5",
// "ignore-reboot on", "updater-version 101", "back-to-bootloader 300", "clear", and
// "at N SETTING" (SETTING once the N-th write report from now arrives).
// reportsSoFar turns the relative counts of stall, vanish and at into sequence numbers.
// Returns "" or a message saying what is wrong.
std::string applyFault(Faults& faults, const std::string& setting, uint64_t reportsSoFar);

// Applies the scheduled settings due at write report n; call it before the report is
// handled, so that "at 4 stall 1" stalls report 4 itself.
void applyScheduledFaults(Faults& faults, uint64_t n);

// A one-line summary for the status reply.
std::string describeFaults(const Faults& faults);

}  // namespace kolbix::sim
