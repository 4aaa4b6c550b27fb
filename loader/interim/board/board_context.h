#pragma once
// Interim copy of the board context, used only until the board library provides it.
#include <cstdint>

#include "board/hid_device.h"
#include "firmware/firmware_image.h"
#include "firmware/settings_store.h"

namespace kolbix {

struct BoardContext {
    SettingsStore& settings;
    const FirmwareImage& image;
    HidDevice*& openDevice;
    int32_t cachedCodeSize = -1;
    int32_t blockCursor = -1;
};

int32_t currentCodeSize(BoardContext& context);
int32_t currentBlockSize(const BoardContext& context);

}  // namespace kolbix
