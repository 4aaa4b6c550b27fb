/*
 * Plays one USB board in memory by answering the device calls (enumerate, open, write, presence,
 * lock, close, time) from its own state. A write is decoded, logged and then either programs flash
 * or makes the board leave, with a return time set if it is to come back. Nothing runs in the
 * background: enumerating or opening first checks whether that time has passed and, if so, brings
 * the board back under a new appearance number. The UI half advances the same clock, so waits on
 * either side move the board's schedule along.
 */
#include "loader/tests/simulated_board.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/protocol_codes.h"
#include "firmware/eeprom_image.h"
#include "platform/hid_descriptor.h"

namespace kolbix {

namespace {

// A descriptor is this plus the appearance number, so one opened before a re-attach stops
// matching: the first is 101, and after one return the board answers only to 102.
constexpr int FIRST_FD = 100;
constexpr int WRITER_RETURN_MS = 200;
constexpr int UPDATER_RETURN_MS = 500;

struct ModelRow {
    uint32_t model;
    int32_t codeSize;
    int32_t blockSize;
    size_t eepromSize;
};

// The boards as their datasheets have them, written out here rather than taken from the
// catalogue, so a wrong catalogue row shows up as a board that refuses the reports.
constexpr ModelRow MODELS[] = {
    {25, 15872, 128, 512},   {26, 64512, 256, 2048}, {27, 32256, 128, 1024},
    {28, 130048, 256, 4096}, {29, 131072, 1024, 0},  {30, 262144, 1024, 0},
    {31, 524288, 1024, 0},   {32, 63488, 512, 0},    {33, 262144, 1024, 0},
};

// A model not in the table gets the sizes of the first row, 15872 bytes in 128-byte blocks.
const ModelRow& rowOf(uint32_t model) {
    for (const ModelRow& row : MODELS) {
        if (row.model == model)
            return row;
    }
    return MODELS[0];
}

// Packs two decimal digits into one byte, so 42 becomes 0x42; the value must lie in 0 to 99.
uint8_t bcd(int value) {
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

bool allZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

}  // namespace

void ClockedUi::sleepMilliseconds(int milliseconds) {
    RecordingUi::sleepMilliseconds(milliseconds);
    clock_.advance(milliseconds);
}

void ClockedUi::startTimer(LoaderTimer timer, int milliseconds, bool oneShot) {
    RecordingUi::startTimer(timer, milliseconds, oneShot);
    startedAtMs_[timer] = clock_.nowMs();
}

// Expiry is worked out when asked, nothing fires by itself. A one-shot timer of 500 ms started at
// 1000 runs at 1499 and no longer at 1500; a repeating one runs as long as the base class says so.
bool ClockedUi::isTimerRunning(LoaderTimer timer) const {
    if (!RecordingUi::isTimerRunning(timer))
        return false;
    const TimerRecord& record = timers.at(timer);
    return !record.oneShot || clock_.nowMs() < startedAtMs_.at(timer) + record.milliseconds;
}

MessageAnswer ClockedUi::showMessageBox(const MessageBoxRequest& request) {
    if (whileBoxOpen) {
        // The hook is taken out and cleared before it runs, so a box opened from within it does
        // not run it again. The explicit null is needed because a moved-from std::function has an
        // unspecified value.
        std::function<void()> events = std::move(whileBoxOpen);
        whileBoxOpen = nullptr;
        events();
    }
    return RecordingUi::showMessageBox(request);
}

bool ClockedUi::chooseHexFile(const std::string& dir, const std::string& name,
                              std::string* chosenPath) {
    if (whileFileDialogOpen) {
        std::function<void()> events = std::move(whileFileDialogOpen);
        whileFileDialogOpen = nullptr;
        events();
    }
    return RecordingUi::chooseHexFile(dir, name, chosenPath);
}

SimulatedBoard::SimulatedBoard(SimulatedClock& clock, uint32_t model, int32_t version)
    : clock_(clock),
      model_(model),
      codeSize_(rowOf(model).codeSize),
      blockSize_(rowOf(model).blockSize),
      arm_(model >= 29),
      version_(version) {
    flash.assign(static_cast<size_t>(codeSize_), 0xFF);
    eeprom.assign(rowOf(model).eepromSize, 0xFF);
    // These callbacks capture this, so the board must stay at the same address while its devices
    // are in use.
    fake_.onEnumerate = [this](std::vector<platform::HidDeviceInfo>* devices) {
        return enumerate(devices);
    };
    fake_.onOpen = [this](const platform::HidDeviceInfo& device, bool, int* error) {
        return openNode(device.nodePath, error);
    };
    fake_.onWrite = [this](int fd, const uint8_t* report, size_t length) {
        return writeReport(fd, report, length);
    };
    fake_.onPresent = [this](int fd) { return nodePresent(fd); };
    fake_.onLock = [this](int) {
        if (!faults.heldElsewhere)
            return 0;
        // Fails the way a non-blocking file lock does when another process holds it.
        errno = EWOULDBLOCK;
        return -1;
    };
    fake_.onClose = [this](int) { ++closes; };
    fake_.onMonotonicNs = [this] { return clock_.nowMs() * 1000000; };
    fake_.onSleep = [this](int ms) { clock_.advance(ms); };
}

void SimulatedBoard::unplug() {
    mode_ = Mode::Away;
    // Cancels a return already scheduled; being away alone would still let arriveIfDue bring the
    // board back.
    backAtMs_ = -1;
}

void SimulatedBoard::enterBootloader(int delayMs) {
    // Going away first matters even with no delay: arriveIfDue ignores a board already in the
    // bootloader, and only an arrival gives a new node and makes the next block erase the flash
    // again.
    mode_ = Mode::Away;
    backAtMs_ = clock_.nowMs() + delayMs;
    arriveIfDue();
}

std::vector<uint32_t> SimulatedBoard::blockAddresses() const {
    std::vector<uint32_t> addresses;
    for (const Report& report : reports) {
        if (report.kind == ReportKind::Block)
            addresses.push_back(report.address);
    }
    return addresses;
}

int SimulatedBoard::count(ReportKind kind) const {
    int n = 0;
    for (const Report& report : reports)
        n += report.kind == kind;
    return n;
}

std::string SimulatedBoard::nodePath() const {
    // Node numbers cycle through 2 to 5: the first appearance is hidraw3, the fourth hidraw2. A
    // path can therefore come back after four appearances, while the descriptor number keeps
    // rising.
    return "/dev/hidraw" + std::to_string(2 + appearance_ % 4);
}

std::vector<uint8_t> SimulatedBoard::reportDescriptor() const {
    // The count leaves out the report id byte, which decode includes in its header of 65 or 3.
    // With 128-byte blocks it is 130, and with 1024-byte ARM blocks 1088 (0x0440), stored low byte
    // first as 0x40, 0x04.
    const int reportCount = blockSize_ + (arm_ ? 64 : 2);
    return {0x06,
            0x9C,
            0xFF,  // usage page 0xFF9C
            0x09,
            static_cast<uint8_t>(model_),  // usage: the model
            0xA1,
            0x01,  // application collection
            0x09,
            0x2D,  // the one output value
            0x15,
            0x00,
            0x26,
            0xFF,
            0x00,
            0x75,
            0x08,
            0x96,
            static_cast<uint8_t>(reportCount & 0xFF),
            static_cast<uint8_t>(reportCount >> 8),
            0x91,
            0x02,  // output (data, variable, absolute)
            0xC0};
}

bool SimulatedBoard::enumerate(std::vector<platform::HidDeviceInfo>* devices) {
    arriveIfDue();
    devices->clear();
    // An unrelated keyboard heads every list, so the loader has to pick out the board by its
    // details, and the list is not empty while the board is away.
    platform::HidDeviceInfo keyboard;
    keyboard.nodePath = "/dev/hidraw0";
    keyboard.sysfsPath =
        "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:046D:C31C.0001/hidraw/hidraw0";
    keyboard.vendorId = 0x046D;
    keyboard.productId = 0xC31C;
    keyboard.releaseNumber = 0x6400;
    keyboard.descriptorReadable = true;
    keyboard.reportDescriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0};
    devices->push_back(keyboard);
    if (mode_ != Mode::Bootloader)
        return true;
    platform::HidDeviceInfo board;
    board.nodePath = nodePath();
    char sysfs[128];
    std::snprintf(sysfs, sizeof sysfs,
                  "/sys/devices/pci0000:00/usb1/1-2/1-2:1.0/0003:16C0:0478.%04X/hidraw/%s",
                  0x10 + appearance_, board.nodePath.substr(5).c_str());
    board.sysfsPath = sysfs;
    board.vendorId = 0x16C0;
    board.productId = 0x0478;
    // Version 102 becomes 0x0102: the hundreds go into the high byte, the last two digits into the
    // low one.
    board.releaseNumber = static_cast<uint16_t>(bcd(version_ / 100) << 8 | bcd(version_ % 100));
    board.descriptorReadable = true;
    board.reportDescriptor = reportDescriptor();
    devices->push_back(board);
    return true;
}

int SimulatedBoard::openNode(const std::string& path, int* error) {
    // A return that is due also counts here, so the board can be opened without enumerating again,
    // provided the path is that of its new appearance.
    arriveIfDue();
    if (mode_ != Mode::Bootloader || path != nodePath()) {
        *error = ENOENT;
        return -1;
    }
    if (faults.permissionDenied) {
        *error = EACCES;
        return -1;
    }
    ++opens;
    *error = 0;
    return FIRST_FD + appearance_;
}

ssize_t SimulatedBoard::writeReport(int fd, const uint8_t* report, size_t length) {
    ++writeAttempts;
    if (mode_ != Mode::Bootloader || fd != FIRST_FD + appearance_) {
        errno = ENODEV;
        return -1;
    }
    // Stalled and busy attempts are not added to the log, so a retry keeps its number: a stall set
    // for report 3 refuses each retry of it too. Malformed reports are logged and use up a number.
    // Numbers start at 1, which is why 0 switches a fault off.
    const int number = static_cast<int>(reports.size()) + 1;
    if (number == faults.vanishAtReport) {
        unplug();
        errno = ENODEV;
        return -1;
    }
    if (faults.stallAll || number == faults.stallReport) {
        errno = EPIPE;
        return -1;
    }
    if (faults.busyReports > 0) {
        --faults.busyReports;
        errno = EPIPE;
        return -1;
    }
    Report decoded{};
    if (!decode(report, length, &decoded)) {
        // The logged address is 0 when the length, report id or padding was wrong, because decode
        // gives up before storing one.
        reports.push_back({ReportKind::Bad, decoded.address, length});
        errno = EPIPE;
        return -1;
    }
    reports.push_back(decoded);
    switch (decoded.kind) {
        case ReportKind::Block:
            // The data follows the report id and the address field, which takes 64 bytes with its
            // padding on ARM and 2 on AVR.
            takeBlock(decoded.address, report + (arm_ ? 65 : 3));
            break;
        case ReportKind::Reboot:
            reboot();
            break;
        case ReportKind::UpdaterStart:
            leave(Mode::Away, faults.updaterHang ? -1 : UPDATER_RETURN_MS);
            // The new version waits here until arriveIfDue applies it, so version() keeps the old
            // value while the board is away.
            versionOnReturn_ = faults.updaterVersion;
            break;
        case ReportKind::Bad:
            break;
    }
    return static_cast<ssize_t>(length);
}

// Also carries out a delayed leave. With staysOnlineTests at 2, two tests still find the board,
// and the third makes it leave and answers false; the return delay counts from that third test.
// Until then the mode is still Bootloader, so writes are taken as well.
bool SimulatedBoard::nodePresent(int fd) {
    if (pendingLeaveTests_ > 0) {
        --pendingLeaveTests_;
    } else if (pendingLeaveTests_ == 0) {
        pendingLeaveTests_ = -1;
        leaveNow(pendingMode_, pendingBackDelayMs_);
    }
    return mode_ == Mode::Bootloader && fd == FIRST_FD + appearance_;
}

bool SimulatedBoard::decode(const uint8_t* report, size_t length, Report* decoded) const {
    const size_t header = arm_ ? 65 : 3;
    decoded->length = length;
    decoded->address = 0;
    // The length must match exactly: 131 bytes for 128-byte AVR blocks, 1089 for 1024-byte ARM
    // blocks, with report id 0 in front.
    if (length != header + static_cast<size_t>(blockSize_) || report[0] != 0)
        return false;
    const uint8_t* block = report + header;
    uint32_t address = 0;
    bool command = false;
    if (arm_) {
        address = uint32_t{report[1]} | uint32_t{report[2]} << 8 | uint32_t{report[3]} << 16 |
                  uint32_t{report[4]} << 24;
        if (!allZero(report + 5, 60))
            return false;
        command = address == REBOOT_ADDRESS || address == UPDATER_START_CODE;
    } else {
        // AVR reports have 16 address bits, and 0xFFFF stands for the reboot command; it is mapped
        // to the ARM reboot address so that the code below serves both. Model 28 has more flash
        // than 16 bits can address, so its field counts 256-byte units: 0x0100 means 0x10000.
        const uint32_t field = uint32_t{report[1]} | uint32_t{report[2]} << 8;
        command = field == 0xFFFF;
        address = command ? REBOOT_ADDRESS : (model_ == 28 ? field << 8 : field);
    }
    decoded->address = address;
    if (command) {
        decoded->kind = address == REBOOT_ADDRESS ? ReportKind::Reboot : ReportKind::UpdaterStart;
        // A command must carry an all-zero block, and the updater start is accepted by these two
        // models alone; otherwise the report is refused as malformed.
        const bool updaterModel = model_ == 29 || model_ == 32;
        return allZero(block, static_cast<size_t>(blockSize_)) &&
               (decoded->kind == ReportKind::Reboot || updaterModel);
    }
    decoded->kind = ReportKind::Block;
    return address % static_cast<uint32_t>(blockSize_) == 0 &&
           address + static_cast<uint32_t>(blockSize_) <= static_cast<uint32_t>(codeSize_);
}

void SimulatedBoard::takeBlock(uint32_t address, const uint8_t* bytes) {
    // The erase must come before the copy, and only once per arrival. Blocks a pass skips then
    // read 0xFF, while those written earlier in the same attachment survive later ones.
    if (!erasedSinceAttach_) {
        std::fill(flash.begin(), flash.end(), uint8_t{0xFF});
        erasedSinceAttach_ = true;
    }
    std::memcpy(flash.data() + address, bytes, static_cast<size_t>(blockSize_));
}

void SimulatedBoard::reboot() {
    // The report itself was still taken and logged, so the host sees a successful write.
    if (faults.ignoreReboot)
        return;
    // What the board does next depends on whether its flash begins with the EEPROM writer program,
    // not on what the host meant to send.
    const bool writerInFlash =
        std::memcmp(flash.data(), EEPROM_WRITER_PROGRAM, sizeof EEPROM_WRITER_PROGRAM) == 0;
    if (writerInFlash && arm_) {
        ++crashes;  // AVR machine code on an ARM core: it never comes back by itself
        leave(Mode::Away, -1);
        return;
    }
    if (writerInFlash) {
        runEepromWriter();
        return;
    }
    leave(Mode::Program, faults.backToBootloaderMs);
}

void SimulatedBoard::runEepromWriter() {
    ++eepromWriterRuns;
    // The writer's parameters are read back from flash, low byte first: jump target at 52, byte
    // count at 54, data from 56. A count beyond the EEPROM or the flash is cut short, and EEPROM
    // bytes past the count keep their values.
    const size_t count = size_t{flash[54]} | size_t{flash[55]} << 8;
    const uint32_t jumpTarget = uint32_t{flash[52]} | uint32_t{flash[53]} << 8;
    for (size_t i = 0; i < count && i < eeprom.size() && 56 + i < flash.size(); ++i)
        eeprom[i] = flash[56 + i];
    // AVR jump targets count 16-bit words, so the bootloader just above 15872 bytes of code is at
    // 7936. With another target the board does not come back by itself.
    const bool backInBootloader =
        jumpTarget == static_cast<uint32_t>(codeSize_) / 2 && !faults.writerHang;
    leave(Mode::Away, backInBootloader ? WRITER_RETURN_MS : -1);
}

void SimulatedBoard::leave(Mode next, int backDelayMs) {
    // Only stores the departure; nodePresent carries it out once the tests have run down.
    if (faults.staysOnlineTests > 0) {
        pendingLeaveTests_ = faults.staysOnlineTests;
        pendingMode_ = next;
        pendingBackDelayMs_ = backDelayMs;
        return;
    }
    leaveNow(next, backDelayMs);
}

void SimulatedBoard::leaveNow(Mode next, int backDelayMs) {
    mode_ = next;
    backAtMs_ = backDelayMs < 0 ? -1 : clock_.nowMs() + backDelayMs;
}

void SimulatedBoard::arriveIfDue() {
    // A board that left at 1000 with a delay of 200 returns on the first check at 1200 or later.
    // One running its program comes back the same way if a time was set.
    if (mode_ == Mode::Bootloader || backAtMs_ < 0 || clock_.nowMs() < backAtMs_)
        return;
    ++appearance_;
    mode_ = Mode::Bootloader;
    erasedSinceAttach_ = false;
    backAtMs_ = -1;
    // Used up once, so later returns keep the updated version.
    if (versionOnReturn_ >= 0) {
        version_ = versionOnReturn_;
        versionOnReturn_ = -1;
    }
}

}  // namespace kolbix
