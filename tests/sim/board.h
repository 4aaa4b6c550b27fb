#pragma once
// One simulated board: a bootloader gadget and, optionally, the gadget of its running
// program, taking turns on one UDC as a real board moves between its states.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/bootloader_models.h"
#include "tests/sim/configfs_gadget.h"
#include "tests/sim/endpoint_pump.h"
#include "tests/sim/event_log.h"
#include "tests/sim/faults.h"
#include "tests/sim/functionfs.h"
#include "tests/sim/report_descriptors.h"

namespace kolbix::sim {

enum class BoardMode { Bootloader, Program };

struct BoardConfig {
    std::string name = "0";  // distinguishes the gadgets of several simulators
    std::string dir;         // flash.bin, eeprom.bin, events.jsonl, control.sock, ...
    std::string udc;         // the UDC to bind; chosen by the caller
    const BootloaderModel* model = nullptr;
    int version = 101;  // version x 100 of the bootloader
    DescriptorVariant variant = DescriptorVariant::Normal;
    uint16_t programProduct = 0x0483;  // the running program's interface; 0: none on USB
    std::string serial;
    bool keepMemories = false;           // load flash.bin and eeprom.bin when they exist
    std::string startIn = "bootloader";  // bootloader, program or unplugged
    uint32_t programDelayMs = 200;       // reboot -> program on USB
    uint32_t enterDelayMs = 100;         // button or reboot request -> bootloader on USB
    uint32_t updaterDelayMs = 500;       // start-updater -> bootloader back
    uint32_t writerDelayMs = 200;        // EEPROM writer run -> bootloader back
    bool banner = true;  // a serial program names its flash's checksum while the port is open
    Faults faults;
};

// BCD release number for a version x 100 (101 -> 0x0101).
uint16_t releaseForVersion(int version);

class Board {
  public:
    explicit Board(BoardConfig config);
    // Creates files and gadgets and takes the starting state. On failure the error says why.
    bool start(std::string* error);
    void stop();

    std::vector<int> pollFds() const;
    void onReadable(int fd);
    // Milliseconds until onTimer() is due; -1 when nothing is scheduled.
    int msUntilTimer() const;
    void onTimer();
    std::string control(const std::string& line);
    bool quitRequested() const { return quit_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point at;
        BoardMode mode;
        std::string reason;
    };

    bool createFiles(std::string* error);
    bool createBootloaderGadget(std::string* error);
    bool createProgramGadget(std::string* error);
    bool programIsSerial() const {
        return config_.programProduct == 0x0483 || config_.programProduct == 0x0487;
    }
    bool programHasDisk() const { return config_.programProduct == 0x0484; }

    void attach(BoardMode mode, const std::string& reason);
    void detach(const std::string& reason);
    void schedule(BoardMode mode, uint32_t ms, const std::string& reason);

    void serveBootloaderEp0();
    void serveProgramEp0();
    void answerStandardOrClass(const FunctionFs& ffs, const usb_ctrlrequest& setup,
                               const std::vector<uint8_t>& reportDescriptor);
    void takeWriteReport(const usb_ctrlrequest& setup);
    void storeBlock(uint32_t address, const uint8_t* block);
    void rebootFromBootloader();
    void startUpdater();
    void runEepromWriterProgram();
    void rebootRequest(const char* via);
    void takeControlLineState(const usb_ctrlrequest& setup);
    void sendBanner();
    bool bannerDue() const;
    void takeStreamData();
    void checkDisk();
    std::string sendToHost(const std::string& hex);
    std::string status() const;

    BoardConfig config_;
    const BootloaderModel& model_;
    EventLog log_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> eeprom_;
    int flashFd_ = -1;
    std::vector<uint8_t> bootDescriptor_;
    std::vector<uint8_t> streamDescriptor_;
    ConfigfsGadget bootGadget_, programGadget_;
    FunctionFs bootFfs_, programFfs_;
    EndpointReader hostToBoard_;
    EndpointWriter boardToHost_;
    int wakeFd_ = -1;
    bool attached_ = false;
    BoardMode mode_ = BoardMode::Bootloader;
    int currentVersion_;
    uint64_t reports_ = 0;
    std::optional<Pending> pending_;
    bool echo_;
    uint8_t lineCoding_[7] = {0x80, 0x25, 0, 0, 0, 0, 8};  // 9600 8N1
    bool dtr_ = false;                                     // the host holds the serial port open
    Clock::time_point nextBanner_;
    bool diskPresent_ = false;
    Clock::time_point nextDiskCheck_;
    bool quit_ = false;
};

}  // namespace kolbix::sim
