/*
 * Plays one USB board that is either a bootloader or a program, each a configfs gadget answered
 * through FunctionFS. start() prepares the gadgets and may attach one; after that pollFds() and
 * msUntilTimer() say what to wait for, and onReadable() and onTimer() do the work. A change of
 * mode is a detach(), a schedule() and a later attach() from onTimer(), so at most one gadget is
 * bound at a time. Write reports fill flash_ and its file, and a reboot looks at flash_, the
 * faults and the configuration to choose what follows. Each step is logged as an event.
 */
#include "tests/sim/board.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <thread>

#include "board/protocol_codes.h"
#include "tests/sim/eeprom_writer.h"
#include "tests/sim/flash_crc.h"
#include "tests/sim/flash_timing.h"
#include "tests/sim/sysfs_file.h"
#include "tests/sim/write_report.h"

namespace kolbix::sim {
namespace {

constexpr uint16_t BOOTLOADER_PRODUCT = 0x0478;
constexpr uint16_t SERIAL_PRODUCT = 0x0483;
// Version times 100, so the board comes back as 1.02 after the updater unless a fault setting
// names another version.
constexpr int VERSION_AFTER_UPDATER = 102;
// A host that sets this line speed is asking the serial program to enter the bootloader.
constexpr uint32_t REBOOT_BAUD = 134;
constexpr uint8_t HID_GET_DESCRIPTOR = 0x06, HID_SET_REPORT = 0x09;
constexpr uint8_t CDC_SET_LINE_CODING = 0x20, CDC_GET_LINE_CODING = 0x21;
constexpr uint8_t CDC_SET_CONTROL_LINE_STATE = 0x22;
constexpr uint16_t CDC_LINE_DTR = 1, CDC_LINE_RTS = 2;
constexpr uint8_t REPORT_TYPE_OUTPUT = 2, REPORT_TYPE_FEATURE = 3;
constexpr size_t DISK_BYTES = 1 << 20;

// Reads at most the present size of the vector and does not resize it. A shorter file leaves the
// tail as it was, which keeps the 0xFF fill that createFiles() puts there.
bool loadFile(const std::string& path, std::vector<uint8_t>& into) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = ::read(fd, into.data(), into.size());
    ::close(fd);
    return n >= 0;
}

// Truncates the file in place instead of replacing it, so flashFd_ still refers to the same
// flash.bin after an erase.
bool saveFile(const std::string& path, const std::vector<uint8_t>& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
    ::close(fd);
    return ok;
}

// Keeps the last two decimal digits, one in each half of the byte: 42 becomes 0x42.
uint8_t bcd(int v) {
    return uint8_t(((v / 10) % 10) << 4 | (v % 10));
}

std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

const char* modeName(BoardMode m) {
    return m == BoardMode::Bootloader ? "bootloader" : "program";
}

// Compares the whole request type, so direction, class and interface recipient must all match.
bool isClassOut(const usb_ctrlrequest& s) {
    return s.bRequestType == (USB_DIR_OUT | USB_TYPE_CLASS | USB_RECIP_INTERFACE);
}

}  // namespace

// The USB release number is binary-coded decimal: version 102 splits into 1 and 2 and gives
// 0x0102, and 1234 gives 0x1234. Four digits are all it can hold.
uint16_t releaseForVersion(int version) {
    return uint16_t(bcd(version / 100) << 8 | bcd(version % 100));
}

// config.model is dereferenced here and must point to a model.
Board::Board(BoardConfig config)
    : config_(std::move(config)),
      model_(*config_.model),
      currentVersion_(config_.version),
      // A serial program echoes only when asked: a tty that the host holds open without raw
      // mode echoes each banner back, and the two echoes would bounce it for as long as the
      // port stays open.
      echo_(!(programIsSerial() && config_.banner)) {}

// wakeFd_ comes first because the program gadget's receiving side is handed it, and the log is
// opened before anything is written to it. A failed bind is logged by attach() and does not make
// start() fail.
bool Board::start(std::string* error) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!createFiles(error) || !createBootloaderGadget(error))
        return false;
    if (config_.programProduct != 0 && !createProgramGadget(error))
        return false;
    log_.write("start", {{"name", config_.name},
                         {"model", model_.usage},
                         {"chip", model_.chip},
                         {"udc", config_.udc},
                         {"version", config_.version},
                         {"program_product", hex4(config_.programProduct)}});
    if (config_.startIn == "bootloader")
        attach(BoardMode::Bootloader, "start");
    if (config_.startIn == "program" && config_.programProduct != 0) {
        attach(BoardMode::Program, "start");
    }
    return true;
}

bool Board::createFiles(std::string* error) {
    mkdir(config_.dir.c_str(), 0755);
    if (!log_.open(config_.dir + "/events.jsonl")) {
        *error = "cannot write " + config_.dir + "/events.jsonl";
        return false;
    }
    // Both memories begin erased at full size, so a missing or short file from an earlier run
    // leaves 0xFF where it has no data.
    flash_.assign(model_.codeSize, 0xFF);
    eeprom_.assign(model_.eepromSize, 0xFF);
    if (config_.keepMemories) {
        loadFile(config_.dir + "/flash.bin", flash_);
        loadFile(config_.dir + "/eeprom.bin", eeprom_);
    }
    // Writing both back at once gives files of full size. flash.bin must exist by now, since the
    // open below does not create it.
    if (!saveFile(config_.dir + "/flash.bin", flash_) ||
        !saveFile(config_.dir + "/eeprom.bin", eeprom_)) {
        *error = "cannot write the flash and EEPROM files in " + config_.dir;
        return false;
    }
    flashFd_ = ::open((config_.dir + "/flash.bin").c_str(), O_WRONLY | O_CLOEXEC);
    if (programHasDisk()) {
        // Opened without truncation, so files already on the disk survive a restart. ftruncate
        // sets the size to 1 MiB, and a new image reads as zeros.
        int fd = ::open((config_.dir + "/disk.img").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, DISK_BYTES) != 0) {
            *error = "cannot create the disk image";
            return false;
        }
        ::close(fd);
    }
    return flashFd_ >= 0;
}

bool Board::createBootloaderGadget(std::string* error) {
    GadgetIdentity id;
    id.product =
        config_.variant == DescriptorVariant::Product0483 ? SERIAL_PRODUCT : BOOTLOADER_PRODUCT;
    id.release = releaseForVersion(config_.version);
    id.manufacturer = "Kolbix";
    id.productName = "Kolbix bootloader";
    id.serial = config_.serial;
    std::string instance = "kolbix_" + config_.name + "_boot";
    bootDescriptor_ = bootloaderReportDescriptor(model_, config_.variant);
    // The order matters: the FunctionFS instance must exist before it can be mounted, and the
    // gadget can be bound only after its descriptors have been written. Binding is left to
    // attach().
    if (!bootGadget_.create(instance, id) || !bootGadget_.addFunctionFs(instance) ||
        !bootFfs_.start(instance, "/run/kolbix-sim/" + config_.name + "-boot",
                        hidFunctionDescriptors(bootDescriptor_.size(), false),
                        functionStrings("Kolbix bootloader"))) {
        *error = "cannot set up the bootloader gadget " + instance + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Board::createProgramGadget(std::string* error) {
    GadgetIdentity id;
    id.product = config_.programProduct;
    id.release = 0x0100;
    id.manufacturer = "Kolbix";
    id.productName = programIsSerial() ? "Kolbix serial" : "Kolbix stream";
    id.serial = config_.serial;
    std::string instance = "kolbix_" + config_.name + "_prog";
    std::vector<uint8_t> descriptors;
    if (programIsSerial()) {
        descriptors = acmFunctionDescriptors();
    } else {
        // Filled only for a HID program. With a serial program it stays empty, and
        // answerStandardOrClass() then has no report descriptor to offer.
        streamDescriptor_ = streamReportDescriptor();
        descriptors = hidFunctionDescriptors(streamDescriptor_.size(), true);
    }
    bool ok = programGadget_.create(instance, id) && programGadget_.addFunctionFs(instance);
    if (ok && programHasDisk()) {
        ok = programGadget_.addMassStorage(instance, config_.dir + "/disk.img");
    }
    ok = ok && programFfs_.start(instance, "/run/kolbix-sim/" + config_.name + "-prog", descriptors,
                                 functionStrings(id.productName));
    if (!ok) {
        *error = "cannot set up the program gadget " + instance + ": " + std::strerror(errno);
        return false;
    }
    if (programIsSerial()) {
        // The host's cdc_acm takes the class-descriptor-less pair with the no-union quirk of
        // a device it knows; an id it already has is refused harmlessly.
        char id[40];
        std::snprintf(id, sizeof id, "16c0 %04x 2 076d 0006", config_.programProduct);
        writeAttribute("/sys/bus/usb/drivers/cdc_acm/new_id", id);
        // The serial function's data pair is endpoint 3 towards the board and 2 towards the host;
        // the HID stream uses 2 and 1. The receiving side gets wakeFd_ so that arriving data can
        // bring onReadable() to takeStreamData().
        hostToBoard_.start(programFfs_.openEndpoint(3), 512, wakeFd_);
        boardToHost_.start(programFfs_.openEndpoint(2));
    } else {
        hostToBoard_.start(programFfs_.openEndpoint(2), 64, wakeFd_);
        boardToHost_.start(programFfs_.openEndpoint(1));
    }
    return true;
}

// Undoes start() from the outside in: leave the bus, stop the data transfers, unbind, stop
// FunctionFS, then remove the gadgets. wakeFd_ is closed after hostToBoard_ has stopped using it,
// and the log stays open for the last events.
void Board::stop() {
    if (attached_)
        detach("stop");
    hostToBoard_.stop();
    boardToHost_.stop();
    bootGadget_.unbind();
    programGadget_.unbind();
    bootFfs_.stop();
    programFfs_.stop();
    bootGadget_.destroy();
    programGadget_.destroy();
    if (flashFd_ >= 0)
        ::close(flashFd_);
    flashFd_ = -1;
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
    log_.write("exit");
    log_.close();
}

std::vector<int> Board::pollFds() const {
    std::vector<int> fds = {bootFfs_.ep0(), wakeFd_};
    // A board without a program gadget has no second ep0, and its negative descriptor is left out.
    if (programFfs_.ep0() >= 0)
        fds.push_back(programFfs_.ep0());
    return fds;
}

void Board::onReadable(int fd) {
    if (fd == bootFfs_.ep0()) {
        serveBootloaderEp0();
    } else if (fd == programFfs_.ep0()) {
        serveProgramEp0();
    } else if (fd == wakeFd_) {
        // Reading an eventfd sets its count back to 0, so several wake-ups may arrive as one and
        // takeStreamData() has to empty the queue. The read comes before that, so data arriving
        // meanwhile raises the count again and is not missed.
        uint64_t count;
        ssize_t unused = ::read(wakeFd_, &count, sizeof count);
        (void)unused;
        takeStreamData();
    }
}

// ---- attaching and leaving ----

void Board::attach(BoardMode mode, const std::string& reason) {
    if (attached_)
        detach("replug");
    // Drops a switch that was still waiting, so an attach by command is not followed by an older
    // scheduled one.
    pending_.reset();
    ConfigfsGadget& gadget = mode == BoardMode::Bootloader ? bootGadget_ : programGadget_;
    if (mode == BoardMode::Program && config_.programProduct == 0)
        return;
    uint16_t release = releaseForVersion(currentVersion_);
    // Must be set before the bind, because the host reads the release number when it enumerates
    // the device.
    if (mode == BoardMode::Bootloader)
        bootGadget_.setRelease(release);
    // An eject by the host leaves the LUN without a file. Putting the image back makes the disk
    // appear again with the next attach.
    if (mode == BoardMode::Program && programHasDisk() && programGadget_.lunFile().empty()) {
        programGadget_.setLunFile(config_.dir + "/disk.img");
    }
    if (!gadget.bind(config_.udc)) {
        log_.write("error", {{"what", "bind failed"}, {"udc", config_.udc}});
        return;
    }
    attached_ = true;
    mode_ = mode;
    if (mode == BoardMode::Bootloader) {
        log_.write("attach", {{"mode", "bootloader"},
                              {"reason", reason},
                              {"product", hex4(config_.variant == DescriptorVariant::Product0483
                                                   ? SERIAL_PRODUCT
                                                   : BOOTLOADER_PRODUCT)},
                              {"release", hex4(release)},
                              {"version", currentVersion_},
                              {"model", model_.usage}});
    } else {
        // A new connection starts with the port closed, so the banner waits for a fresh DTR edge.
        // The first disk check is due at once.
        diskPresent_ = programHasDisk();
        dtr_ = false;
        nextDiskCheck_ = Clock::now();
        log_.write(
            "attach",
            {{"mode", "program"}, {"reason", reason}, {"product", hex4(config_.programProduct)}});
    }
}

// Does nothing on a board that is already off the bus, so callers need not check. A waiting switch
// in pending_ is left alone; output still queued is dropped so that the next connection does not
// receive it.
void Board::detach(const std::string& reason) {
    if (!attached_)
        return;
    ConfigfsGadget& gadget = mode_ == BoardMode::Bootloader ? bootGadget_ : programGadget_;
    gadget.unbind();
    attached_ = false;
    boardToHost_.clear();
    log_.write("detach", {{"mode", modeName(mode_)}, {"reason", reason}});
}

void Board::schedule(BoardMode mode, uint32_t ms, const std::string& reason) {
    // There is room for one waiting switch, and a later call replaces an earlier one.
    pending_ = Pending{Clock::now() + std::chrono::milliseconds(ms), mode, reason};
}

// The nearest of up to three deadlines in poll() form: -1 waits without limit, 0 means something
// is due. Fractions are cut off, so 0.6 ms left gives 0 and the caller may come round early;
// onTimer() compares the times itself.
int Board::msUntilTimer() const {
    std::optional<Clock::time_point> due;
    if (pending_)
        due = pending_->at;
    if (attached_ && mode_ == BoardMode::Program && diskPresent_) {
        due = due ? std::min(*due, nextDiskCheck_) : nextDiskCheck_;
    }
    if (bannerDue())
        due = due ? std::min(*due, nextBanner_) : nextBanner_;
    if (!due)
        return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
    return int(std::max<long long>(0, ms));
}

void Board::onTimer() {
    if (pending_ && Clock::now() >= pending_->at) {
        // Copied before the reset because attach() clears pending_ as well and takes the reason by
        // reference, which would otherwise refer to a destroyed string.
        Pending p = *pending_;
        pending_.reset();
        attach(p.mode, p.reason);
    }
    if (bannerDue() && Clock::now() >= nextBanner_)
        sendBanner();
    if (attached_ && mode_ == BoardMode::Program && diskPresent_ &&
        Clock::now() >= nextDiskCheck_) {
        checkDisk();
        nextDiskCheck_ = Clock::now() + std::chrono::milliseconds(100);
    }
}

void Board::checkDisk() {
    if (programGadget_.lunFile().empty()) {
        // Ends the 100 ms checks until the next attach as a program, so one eject is logged once.
        diskPresent_ = false;
        log_.write("disk_ejected");
    }
}

// ---- ep0 ----

void Board::answerStandardOrClass(const FunctionFs& ffs, const usb_ctrlrequest& s,
                                  const std::vector<uint8_t>& reportDescriptor) {
    bool in = s.bRequestType & USB_DIR_IN;
    // The report descriptor is fetched with a standard request, so it must be handled before the
    // stall of other standard reads. The host may ask for fewer bytes than there are, and the
    // reply is cut to that.
    if (in && s.bRequest == HID_GET_DESCRIPTOR && (s.wValue >> 8) == 0x22 &&
        !reportDescriptor.empty()) {
        ffs.reply(reportDescriptor.data(), std::min<size_t>(s.wLength, reportDescriptor.size()));
    } else if (in && (s.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS) {
        // Class reads that nobody handled get zeros of the length asked for, which lets the host
        // carry on.
        std::vector<uint8_t> zeros(s.wLength);
        ffs.reply(zeros.data(), zeros.size());
    } else if (in) {
        ffs.stall(s);
    } else if (s.wLength > 0) {
        // The data stage has to be taken to complete the transfer even though the bytes are not
        // used. A request without data needs just the acknowledgement.
        std::vector<uint8_t> data(s.wLength);
        ffs.readData(data.data(), data.size());
    } else {
        ffs.acknowledge();
    }
}

void Board::serveBootloaderEp0() {
    Ep0Event ev;
    if (!bootFfs_.readEvent(&ev))
        return;
    if (ev.type == Ep0EventType::Enable)
        log_.write("configured", {{"mode", "bootloader"}});
    if (ev.type != Ep0EventType::Setup)
        return;
    const usb_ctrlrequest& s = ev.setup;
    // The high byte of wValue is the report type. Output reports carry the flash protocol; other
    // requests get the general answers.
    if (isClassOut(s) && s.bRequest == HID_SET_REPORT && (s.wValue >> 8) == REPORT_TYPE_OUTPUT) {
        takeWriteReport(s);
    } else {
        answerStandardOrClass(bootFfs_, s, bootDescriptor_);
    }
}

void Board::takeWriteReport(const usb_ctrlrequest& s) {
    // Counts from 1 and includes reports that are stalled or invalid, so a fault set for report 5
    // hits the fifth one received. Since n is at least 1, a fault position of 0 means off.
    uint64_t n = ++reports_;
    Faults& f = config_.faults;
    // Runs before the checks below, so a change it makes already applies to this report.
    applyScheduledFaults(f, n);
    // Cleared before use, so it happens once. The transfer is left unanswered, and the detach cuts
    // it off as pulling the cable would.
    if (f.vanishAt == n) {
        f.vanishAt = 0;
        log_.write("fault", {{"fault", "vanish"}, {"n", (long long)n}});
        detach("vanish");
        return;
    }
    if (f.stallAll || f.stallAt == n) {
        // A stall at one report is used up here, while stallAll stays in force for the reports
        // after it.
        if (f.stallAt == n)
            f.stallAt = 0;
        bootFfs_.stall(s);
        // The logged length counts the report number byte that the host passes to write() but that
        // is not part of the data stage: 130 bytes received are logged as 131.
        log_.write("stall", {{"n", (long long)n}, {"length", s.wLength + 1}});
        return;
    }
    std::vector<uint8_t> data(s.wLength);
    // The host's write stays blocked until the data stage is taken: a fixed delay makes
    // this very write slow.
    if (f.delayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
    if (!bootFfs_.readData(data.data(), data.size())) {
        log_.write("error", {{"what", "data stage failed"}, {"n", (long long)n}});
        return;
    }
    WriteReport r = decodeWriteReport(model_, data.data(), data.size());
    if (r.kind == ReportKind::Invalid) {
        log_.write("bad_report", {{"n", (long long)n},
                                  {"length", s.wLength + 1},
                                  {"address", r.address},
                                  {"reason", r.problem}});
        return;
    }
    // The host's write() has already returned; a test that sees this event must find the
    // block in flash.bin, so the block is stored first.
    if (r.kind == ReportKind::Block)
        storeBlock(r.address, r.block);
    log_.write("report", {{"n", (long long)n},
                          {"kind", reportKindName(r.kind)},
                          {"address", r.address},
                          {"length", s.wLength + 1}});
    // Acting after the log entry keeps the events in order: the report comes before the detach or
    // reboot it causes.
    switch (r.kind) {
        case ReportKind::Block:
            // Like a real chip, take the block at once and program it while the next
            // transfer waits: ep0 is not served again until the flash is done.
            if (f.flashTiming) {
                std::this_thread::sleep_for(
                    std::chrono::microseconds(flashWriteMicros(model_, r.address)));
            }
            break;
        case ReportKind::Reboot:
            rebootFromBootloader();
            break;
        case ReportKind::UpdaterStart:
            startUpdater();
            break;
        case ReportKind::Invalid:
            break;
    }
}

void Board::storeBlock(uint32_t address, const uint8_t* block) {
    // Shortens a last block that would run past the end: with 1000 bytes of flash and 256-byte
    // blocks, address 768 stores 232 bytes. The address must lie below codeSize, because the
    // unsigned difference would wrap.
    uint32_t length = std::min(model_.blockSize, model_.codeSize - address);
    std::memcpy(flash_.data() + address, block, length);
    if (pwrite(flashFd_, block, length, address) != ssize_t(length)) {
        log_.write("error", {{"what", "flash file write failed"}});
    }
}

// Decides what the board becomes, in order of priority: an EEPROM writer found in flash, a forced
// return to the bootloader, the configured program, or nothing on USB. An ignored reboot leaves
// the board attached.
void Board::rebootFromBootloader() {
    Faults& f = config_.faults;
    if (f.ignoreReboot) {
        log_.write("fault", {{"fault", "ignore-reboot"}});
        return;
    }
    detach("reboot");
    if (model_.layout != ReportLayout::Arm && holdsEepromWriter(flash_)) {
        runEepromWriterProgram();
    } else if (f.backToBootloaderMs >= 0) {
        log_.write("reboot", {{"to", "bootloader"}, {"after_ms", f.backToBootloaderMs}});
        schedule(BoardMode::Bootloader, uint32_t(f.backToBootloaderMs), "back-to-bootloader");
    } else if (config_.programProduct != 0) {
        log_.write("reboot", {{"to", "program"}});
        schedule(BoardMode::Program, config_.programDelayMs, "reboot");
    } else {
        // Nothing is scheduled here: the board stays off the bus until a command such as plug or
        // button brings it back.
        log_.write("reboot", {{"to", "program"}, {"usb", false}});
    }
}

void Board::runEepromWriterProgram() {
    EepromWriterRun run = runEepromWriter(model_, flash_, eeprom_);
    // Saved before the jump is judged, so eeprom.bin shows what was written even when the board
    // does not come back.
    saveFile(config_.dir + "/eeprom.bin", eeprom_);
    log_.write("eeprom_writer", {{"count", run.count},
                                 {"written", run.written},
                                 {"overflow", run.overflow},
                                 {"jump_target", run.jumpTarget}});
    // With a wrong jump target or a hang the board stays detached and nothing is scheduled, so the
    // host sees it disappear for good.
    if (!run.jumpsToBootloader) {
        log_.write("fault", {{"fault", "writer-bad-jump"}, {"jump_target", run.jumpTarget}});
        return;
    }
    if (config_.faults.writerHang) {
        log_.write("fault", {{"fault", "writer-hang"}});
        return;
    }
    log_.write("reboot", {{"to", "bootloader"}, {"via", "eeprom_writer"}});
    schedule(BoardMode::Bootloader, config_.writerDelayMs, "eeprom_writer");
}

void Board::startUpdater() {
    detach("updater");
    if (config_.faults.updaterHang) {
        log_.write("fault", {{"fault", "updater-hang"}});
        return;
    }
    int version =
        config_.faults.updaterVersion ? config_.faults.updaterVersion : VERSION_AFTER_UPDATER;
    // Set before the switch is scheduled, so the following attach() already reports the new
    // release number; 102 appears as 0x0102.
    currentVersion_ = version;
    log_.write("updater", {{"version_after", version}});
    schedule(BoardMode::Bootloader, config_.updaterDelayMs, "updater");
}

void Board::serveProgramEp0() {
    Ep0Event ev;
    if (!programFfs_.readEvent(&ev))
        return;
    if (ev.type == Ep0EventType::Enable)
        log_.write("configured", {{"mode", "program"}});
    if (ev.type != Ep0EventType::Setup)
        return;
    const usb_ctrlrequest& s = ev.setup;
    // A line coding is seven bytes long. A request of another length falls through to the general
    // answer at the end.
    if (programIsSerial() && isClassOut(s) && s.bRequest == CDC_SET_LINE_CODING && s.wLength == 7) {
        programFfs_.readData(lineCoding_, 7);
        // The speed comes lowest byte first: 00 C2 01 00 is 115200, and 86 00 00 00 is the 134
        // that asks for a reboot. The top byte is cast before shifting so that it cannot reach the
        // sign bit of an int.
        uint32_t baud = lineCoding_[0] | lineCoding_[1] << 8 | lineCoding_[2] << 16 |
                        uint32_t(lineCoding_[3]) << 24;
        log_.write("line_coding", {{"baud", baud}});
        // The data stage is already taken here, so the host's request can finish before the board
        // leaves the bus.
        if (baud == REBOOT_BAUD)
            rebootRequest("serial");
    } else if (programIsSerial() && isClassOut(s) && s.bRequest == CDC_SET_CONTROL_LINE_STATE) {
        takeControlLineState(s);
    } else if (programIsSerial() && (s.bRequestType & USB_DIR_IN) &&
               s.bRequest == CDC_GET_LINE_CODING) {
        programFfs_.reply(lineCoding_, std::min<size_t>(7, s.wLength));
    } else if (!programIsSerial() && isClassOut(s) && s.bRequest == HID_SET_REPORT &&
               (s.wValue >> 8) == REPORT_TYPE_FEATURE) {
        std::vector<uint8_t> data(s.wLength);
        programFfs_.readData(data.data(), data.size());
        log_.write("feature",
                   {{"data", toHex(data.data(), data.size())}, {"length", s.wLength + 1}});
        // The size is compared first so that memcmp stays within the data. Other feature reports
        // are logged and have no further effect.
        if (data.size() == sizeof HID_REBOOT_CODE &&
            std::memcmp(data.data(), HID_REBOOT_CODE, sizeof HID_REBOOT_CODE) == 0) {
            rebootRequest("hid");
        }
    } else {
        answerStandardOrClass(programFfs_, s, streamDescriptor_);
    }
}

// The host's cdc-acm raises DTR when a program opens the port and drops it at the last
// close. The banner goes out on the rising edge and then every second while the port stays
// open: a terminal program that discards its input while it sets the line up (picocom
// flushes) still reads a whole banner a moment later.
void Board::takeControlLineState(const usb_ctrlrequest& s) {
    programFfs_.acknowledge();
    bool dtr = s.wValue & CDC_LINE_DTR;
    log_.write("line_state", {{"dtr", dtr ? 1 : 0}, {"rts", (s.wValue & CDC_LINE_RTS) ? 1 : 0}});
    // The host may repeat the request with DTR still set, for example to change RTS; just the step
    // from low to high sends a banner at once.
    bool rising = dtr && !dtr_;
    dtr_ = dtr;
    if (rising && config_.banner)
        sendBanner();
}

// Tells whether banners are running at all, not whether the time has come. Callers compare
// nextBanner_ themselves.
bool Board::bannerDue() const {
    return config_.banner && attached_ && mode_ == BoardMode::Program && dtr_;
}

void Board::sendBanner() {
    // Worked out anew for each banner from flash_, so an erase or new blocks show up in the next
    // one.
    uint32_t crc = flashCrc32(flash_);
    std::string line = runningBanner(crc);
    boardToHost_.push(std::vector<uint8_t>(line.begin(), line.end()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", unsigned(crc));
    log_.write("banner", {{"crc32", std::string(hex)}});
    // Counted from now and not from the old deadline, so a late banner is not followed by a burst
    // to catch up.
    nextBanner_ = Clock::now() + std::chrono::seconds(1);
}

void Board::rebootRequest(const char* via) {
    if (config_.faults.ignoreRequest) {
        log_.write("fault", {{"fault", "ignore-request"}, {"via", via}});
        return;
    }
    log_.write("reboot_request", {{"via", via}});
    detach("reboot_request");
    // The board is off the bus for enterDelayMs, then returns as a bootloader. An ignored request
    // returns above and leaves the program attached.
    schedule(BoardMode::Bootloader, config_.enterDelayMs, "reboot_request");
}

void Board::takeStreamData() {
    std::vector<uint8_t> data;
    // One wake-up can cover several chunks, so the queue is emptied. Each chunk gets its own event
    // and, if echo is on, its own reply.
    while (hostToBoard_.pop(&data)) {
        log_.write(programIsSerial() ? "serial_out" : "stream_out",
                   {{"data", toHex(data.data(), data.size())}, {"length", data.size()}});
        if (echo_)
            boardToHost_.push(data);
    }
}

// ---- control ----

std::string Board::sendToHost(const std::string& hex) {
    if (hex.size() % 2 != 0)
        return "error odd number of hex digits";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        std::string pair = hex.substr(i, 2);
        // stoi alone would accept pairs such as "+5" or a space and a digit. An error returns
        // before anything is queued, so a bad string sends no part of itself.
        if (!std::isxdigit(uint8_t(pair[0])) || !std::isxdigit(uint8_t(pair[1]))) {
            return "error not hex: " + pair;
        }
        bytes.push_back(uint8_t(std::stoi(pair, nullptr, 16)));
    }
    if (programIsSerial()) {
        boardToHost_.push(bytes);
    } else {
        // The stream travels in whole 32-byte input reports; the tail is zero-filled.
        for (size_t i = 0; i < bytes.size(); i += STREAM_REPORT_SIZE) {
            // 40 bytes become two reports, the second with 8 bytes of data and 24 zeros. The event
            // below logs the 40 bytes given, without the padding.
            std::vector<uint8_t> report(STREAM_REPORT_SIZE, 0);
            std::copy(bytes.begin() + long(i),
                      bytes.begin() + long(std::min(bytes.size(), i + STREAM_REPORT_SIZE)),
                      report.begin());
            boardToHost_.push(report);
        }
    }
    log_.write("stream_in", {{"data", hex}, {"length", bytes.size()}});
    return "ok";
}

std::string Board::status() const {
    std::ostringstream out;
    out << "ok attached=" << (attached_ ? 1 : 0) << " mode=" << modeName(mode_)
        << " model=" << model_.usage << " version=" << currentVersion_ << " reports=" << reports_
        << " pending=" << (pending_ ? modeName(pending_->mode) : "none")
        << " faults=" << describeFaults(config_.faults);
    return out.str();
}

std::string Board::control(const std::string& line) {
    std::istringstream in(line);
    std::string command, arg;
    in >> command;
    // The argument is the whole rest of the line, so it may contain spaces. Without one it stays
    // empty.
    std::getline(in >> std::ws, arg);
    // Logged before it is carried out, so the events a command causes come after it.
    log_.write("control", {{"command", line}});
    if (command == "status")
        return status();
    if (command == "plug") {
        BoardMode m = arg == "program" ? BoardMode::Program : BoardMode::Bootloader;
        // Checked here because attach() would first take the present connection down and then find
        // no program to attach.
        if (m == BoardMode::Program && config_.programProduct == 0) {
            return "error this board has no program interface";
        }
        attach(m, "plug");
        return attached_ ? "ok" : "error bind failed";
    }
    if (command == "unplug") {
        // Without this a switch already waiting would bring the unplugged board back by itself.
        pending_.reset();
        detach("unplug");
        return "ok";
    }
    if (command == "button") {
        // Works on a detached board too, where detach() does nothing. That makes it a way back
        // from a hang, as on a real board.
        detach("button");
        schedule(BoardMode::Bootloader, config_.enterDelayMs, "button");
        return "ok";
    }
    if (command == "run") {
        if (!attached_ || mode_ != BoardMode::Bootloader)
            return "error not in the bootloader";
        rebootFromBootloader();
        return "ok";
    }
    if (command == "version") {
        char* end = nullptr;
        long v = std::strtol(arg.c_str(), &end, 10);
        // Requires the whole argument to be a number, so "12x" is refused, and holds it to the
        // four digits a release number can show. The host sees the change at the next bootloader
        // attach.
        if (arg.empty() || *end != '\0' || v < 0 || v > 9999)
            return "error version x 100";
        currentVersion_ = int(v);
        return "ok";
    }
    if (command == "fault") {
        // An empty result means the setting was taken; otherwise it is the reason, passed on in
        // the reply.
        std::string problem = applyFault(config_.faults, arg, reports_);
        if (!problem.empty())
            return "error " + problem;
        log_.write("fault_set", {{"setting", arg}});
        return "ok";
    }
    if (command == "echo") {
        if (arg != "on" && arg != "off")
            return "error echo on|off";
        echo_ = arg == "on";
        return "ok";
    }
    if (command == "send") {
        if (config_.programProduct == 0)
            return "error this board has no program interface";
        return sendToHost(arg);
    }
    if (command == "erase") {
        // Changes memory and file together and leaves the connection and the EEPROM as they are.
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        saveFile(config_.dir + "/flash.bin", flash_);
        return "ok";
    }
    if (command == "quit") {
        // Just sets a flag, so this command still gets its reply.
        quit_ = true;
        return "ok";
    }
    return "error unknown command " + command;
}

}  // namespace kolbix::sim
