#pragma once
// The loader's board state for a programming pass: the current code size (remembered across
// runs in the settings) and the cursor that hands out blocks. The loader owns it and passes it
// in; nothing here keeps state of its own.
#include <cstdint>

#include "base/settings_store.h"
#include "board/hid_device.h"

namespace kolbix {

struct FirmwareImage;

struct BoardContext {
    SettingsStore& settings;
    const FirmwareImage& image;
    HidDevice*& openDevice;  // the loader's one open bootloader, or null
    int32_t cachedCodeSize = -1;
    // Index of the block last handed out in the running pass; -1 before the first. The flash
    // pass and the bootloader-update pass share it, and each starts and ends with -1.
    int32_t blockCursor = -1;
};

// The settings key the last board's code size survives a restart under.
constexpr const char* CODE_SIZE_KEY = "code_size";

// The open board's code size, else the one remembered, else the default; always above 0.
// Reads the settings at most once per run and writes them whenever the size changes.
int32_t currentCodeSize(BoardContext& context);

// -1 when no device is open.
int32_t currentBlockSize(const BoardContext& context);

// Whether the firmware image holds at least one byte in block `index` of the open board.
bool blockHasData(const BoardContext& context, int32_t index);

// The next block of the flash pass, or -1 once the pass is complete; an image without data
// yields block 0 alone so that every pass writes something. -1 with no device open.
int32_t nextFlashBlock(BoardContext& context);

// How many blocks a whole flash pass writes; at least 1.
int32_t flashBlockCount(BoardContext& context);

}  // namespace kolbix
