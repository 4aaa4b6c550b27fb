#pragma once
// Misbehaviour a test can ask of a simulated board, on the command line or while it runs.
#include <cstdint>
#include <string>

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
};

// Applies one fault setting such as "stall 3", "stall all", "delay 20", "vanish 5",
// "ignore-reboot on", "updater-version 101", "back-to-bootloader 300", "clear".
// reportsSoFar turns the relative counts of stall and vanish into sequence numbers.
// Returns "" or a message saying what is wrong.
std::string applyFault(Faults& faults, const std::string& setting, uint64_t reportsSoFar);

// A one-line summary for the status reply.
std::string describeFaults(const Faults& faults);

}  // namespace kolbix::sim
