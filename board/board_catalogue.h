#pragma once
// The bootloader models the loader knows, and what follows from a model: code size, block
// size, report layout and the name shown to the user.
#include <cstdint>

#include "board/hid_device.h"

namespace kolbix {

constexpr BoardModel FIRST_BOARD_MODEL = 25;
constexpr BoardModel LAST_BOARD_MODEL = 33;

// The code size assumed before any board has been seen.
constexpr int32_t DEFAULT_CODE_SIZE = 64512;

enum class ReportFormat { FORMAT_AVR, FORMAT_AVR_PAGED, FORMAT_ARM };

struct BoardModelInfo {
    BoardModel model;
    int32_t codeSize;   // bytes of flash from address 0 a program may occupy
    int32_t blockSize;  // firmware bytes per write report
};

bool isBoardModel(uint32_t usage);

// The table row of a model; null outside 25..33.
const BoardModelInfo* findBoardModel(BoardModel model);

// -1 when device is null or its model is unknown.
int32_t boardCodeSize(const HidDevice* device);
int32_t boardBlockSize(const HidDevice* device);

// Looked up by code size, so models sharing a size share a name. Never null; never freed.
const char* boardName(int32_t codeSize);

// The layout a bootloader of this code size expects its write reports in.
ReportFormat reportFormatFor(int32_t codeSize);

}  // namespace kolbix
