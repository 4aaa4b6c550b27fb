#pragma once
// All state of the loader program, in one object owned by the main window for the whole run.
// The logic functions take it (with the LoaderUi) as their first arguments; nothing else
// holds loader state.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/settings_store.h"
#include "board/board_context.h"
#include "board/hid_device.h"
#include "board/updater.h"
#include "board_hidraw/board_link.h"
#include "board_hidraw/hid_access.h"
#include "firmware/eeprom_image.h"
#include "firmware/firmware_image.h"
#include "firmware/loaded_file.h"
#include "loader/core/permission_hint.h"
#include "platform/udev_progress.h"

namespace kolbix {

class OutcomeListener;

// Codes of operationState; 0 is idle, any other value the step of the running operation.
enum OperationState : int {
    OpIdle = 0,
    OpProgram = 1,
    OpReboot = 2,
    OpEepromReboot = 3,
    OpEepromWait = 4,
    OpUpdateWrite = 5,
    OpUpdateStart = 6,
    OpUpdateWait = 7,
};

// A firmware file chosen while an operation ran, to be used once the loader is idle.
struct PendingFile {
    // Who chose it decides how it is taken: the Open command remembers even an unreadable file.
    enum class Origin { Remote, OpenCommand };
    std::string dir;
    std::string name;
    Origin origin = Origin::Remote;
};

// A poll step asked for by the poll timer or a hot-plug arrival that has not run yet.
struct QueuedPollStep {
    bool queued = false;
    bool byTimer = false;  // a timer tick asked for it (only those measure refusals)
};

struct LoaderState {
    // `settings` must outlive the state: the main window's destructor still writes to it.
    // `devices` are the machine's (chosen by the program) or a headless test's fake.
    LoaderState(SettingsStore& settings, platform::Devices devices);
    LoaderState(const LoaderState&) = delete;
    LoaderState& operator=(const LoaderState&) = delete;
    ~LoaderState();

    SettingsStore& settings;
    // Half a megabyte: allocated once here rather than inside the object, so the state can
    // live anywhere (tests put it on the stack).
    std::unique_ptr<FirmwareImage> image;

    int operationState = OpIdle;
    HidDevice* openDevice = nullptr;
    bool autoMode = false;  // never saved: each run starts with it off
    uint32_t onlineCount = 0;
    uint32_t offlineCount = 0;

    LoadedFile file;
    // Set by a remote "file:" or the Open command during an operation (the later one wins),
    // used and cleared when it ends.
    std::optional<PendingFile> pendingFile;
    // Where a remote "file:" during an operation is read aside: taken at the first and kept,
    // so that each one does not map and fault in half a megabyte afresh.
    std::unique_ptr<FirmwareImage> asideImage;
    HidAccess hid;
    // The system calls behind every device call of the loader: hidraw in the program, a
    // simulated board in headless tests.
    platform::Devices devices;
    // The writes' way to openDevice, made on the first write to it; reset when it is released.
    std::optional<BoardLink> link;
    BoardContext board;  // refers to settings, *image and openDevice above
    EepromWriterImage eeprom;

    // Operation sequencer counters.
    int32_t updateHoldOff = 0;
    uint32_t waitCount = 0;
    uint32_t udevWaitCount = 0;  // attempts spent while udev had yet to set the board's node up
    const UpdaterImage* updater = nullptr;  // the parts of the bootloader update under way

    QueuedPollStep queuedPollStep;
    // Told what becomes of each operation (operation_outcome.h); null when nobody asks.
    OutcomeListener* outcomes = nullptr;
    // A file with no data is refused at the operation's start instead of writing block 0 alone
    // (which the window keeps, as a way to clear a board).
    bool refuseEmptyFile = false;
    PermissionHint permissionHint;
    // Whether udev has yet to run its rules for a node: a refusal does not count as lasting
    // while it has (replaced in headless tests).
    std::function<bool(const std::string& node)> udevStillSettingUp = [](const std::string& node) {
        return platform::udevStillSettingUp(node);
    };
};

// Closes the open bootloader device, if any.
void releaseOpenDevice(LoaderState& state);

}  // namespace kolbix
