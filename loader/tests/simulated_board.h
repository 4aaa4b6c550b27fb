#pragma once
// One Kolbix board behind the device tables, for headless tests of polling and the operation
// sequencer: the loader finds, opens and writes it through the real board/ code (descriptor
// parsing, identification, the retry loop, the quiet flag), and the board keeps the flash and
// EEPROM that a programming pass leaves in it. It acts as the bootloader does: a reboot command
// makes it leave and run its flash (the EEPROM writer on an AVR chip, which comes back), the
// start-updater command makes it leave and come back with a new version. Faults make it misbehave
// the ways a real board can. Like the real bootloaders, it erases its whole flash when it takes
// the first block after entering the bootloader; nothing else erases it. Time is a simulated clock
// that the backend's sleeps and the test's LoaderUi sleeps both advance, so waits take no real
// time.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_hidraw/hid_access.h"
#include "loader/core/loader_ui.h"
#include "loader/core/testing/recording_ui.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {

class SimulatedClock {
  public:
    int64_t nowMs() const { return nowMs_; }
    void advance(int milliseconds) { nowMs_ += milliseconds; }

  private:
    int64_t nowMs_ = 0;
};

// The recording UI on simulated time: its sleeps pass time, and its one-shot timers run out
// when their time has passed. While a message box or the file dialog is open, `whileBoxOpen` or
// `whileFileDialogOpen` runs, standing in for the events the modal loop serves (poll ticks,
// commands, idle steps) before the user answers.
class ClockedUi : public RecordingUi {
  public:
    explicit ClockedUi(SimulatedClock& clock) : clock_(clock) {}
    void sleepMilliseconds(int milliseconds) override;
    void startTimer(LoaderTimer timer, int milliseconds, bool oneShot) override;
    bool isTimerRunning(LoaderTimer timer) const override;
    MessageAnswer showMessageBox(const MessageBoxRequest& request) override;
    bool chooseHexFile(const std::string& dir, const std::string& name,
                       std::string* chosenPath) override;

    std::function<void()> whileBoxOpen;
    std::function<void()> whileFileDialogOpen;

  private:
    SimulatedClock& clock_;
    std::map<LoaderTimer, int64_t> startedAtMs_;
};

class SimulatedBoard {
  public:
    enum class Mode { Bootloader, Program, Away };
    enum class ReportKind { Block, Reboot, UpdaterStart, Bad };
    struct Report {
        ReportKind kind;
        uint32_t address;  // flash address of a block; the raw address field otherwise
        size_t length;     // as the host wrote it, report id included
    };
    // Misbehaviour; counts are of write reports since the board was made, the first being 1.
    struct Faults {
        int stallReport = 0;     // refuse this report (and the retries of it)
        bool stallAll = false;   // refuse every report
        int vanishAtReport = 0;  // leave USB when this report arrives, not taking it
        int busyReports = 0;     // refuse the next n write attempts, then take them
        bool ignoreReboot = false;
        int staysOnlineTests = 0;  // online tests still answered after a command makes it leave
        bool writerHang = false;   // never back from the EEPROM writer
        bool updaterHang = false;  // never back from the updater
        int32_t updaterVersion = 102;
        int backToBootloaderMs = -1;    // after a reboot into its program, back in the bootloader
        bool permissionDenied = false;  // its node refuses to open (no udev rule)
        bool heldElsewhere = false;     // another program holds its node's lock
    };

    SimulatedBoard(SimulatedClock& clock, uint32_t model, int32_t version);

    // The devices to give LoaderState; valid while the board lives.
    platform::Devices devices() { return fake_.devices(); }

    void unplug();                          // leaves USB at once, for good
    void enterBootloader(int delayMs = 0);  // the button: a bootloader again after delayMs

    uint32_t model() const { return model_; }
    int32_t codeSize() const { return codeSize_; }
    int32_t blockSize() const { return blockSize_; }
    Mode mode() const { return mode_; }
    int32_t version() const { return version_; }

    Faults faults;
    std::vector<uint8_t> flash;   // code size bytes, 0xFF when erased
    std::vector<uint8_t> eeprom;  // empty on the ARM chips
    std::vector<Report> reports;  // every report taken or refused as malformed, in order
    int writeAttempts = 0;        // calls of the write, refused ones included
    int eepromWriterRuns = 0;
    int crashes = 0;  // rebooted into code its chip cannot run
    int opens = 0;
    int closes = 0;

    // Blocks written, in order, as flash addresses.
    std::vector<uint32_t> blockAddresses() const;
    int count(ReportKind kind) const;

  private:
    bool enumerate(std::vector<platform::HidDeviceInfo>* devices);
    int openNode(const std::string& nodePath, int* error);
    ssize_t writeReport(int fd, const uint8_t* report, size_t length);
    bool nodePresent(int fd);

    void arriveIfDue();
    // Leaves USB for `next`; back as a bootloader after backDelayMs, never when it is -1.
    void leave(Mode next, int backDelayMs);
    void leaveNow(Mode next, int backDelayMs);
    bool decode(const uint8_t* report, size_t length, Report* decoded) const;
    void takeBlock(uint32_t address, const uint8_t* bytes);
    void reboot();
    void runEepromWriter();
    std::vector<uint8_t> reportDescriptor() const;
    std::string nodePath() const;

    SimulatedClock& clock_;
    uint32_t model_;
    int32_t codeSize_;
    int32_t blockSize_;
    bool arm_;
    int32_t version_;
    testing::FakeDevices fake_;  // the one device fake, its operations those of this board
    Mode mode_ = Mode::Bootloader;
    int appearance_ = 1;
    bool erasedSinceAttach_ = false;
    int64_t backAtMs_ = -1;  // when away: when it returns as a bootloader; -1 never
    int32_t versionOnReturn_ = -1;
    // A command that makes it leave, but only after this many more online tests.
    int pendingLeaveTests_ = -1;
    Mode pendingMode_ = Mode::Away;
    int pendingBackDelayMs_ = -1;
};

}  // namespace kolbix
