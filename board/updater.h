#pragma once
// The bootloader updater the loader carries for two ARM models: which board gets it, which
// blocks make up its pass and what bytes each block holds.
#include <cstdint>

#include "board/board_context.h"
#include "board/hid_device.h"

namespace kolbix {

// Boards of these models reporting this version or less get the update.
constexpr int32_t UPDATE_FROM_VERSION = 101;
// The version a board reports once updated ("1.02").
constexpr int32_t UPDATE_TO_VERSION = 102;
// Where the payload part goes; the program part goes to address 0.
constexpr uint32_t UPDATER_PAYLOAD_ADDRESS = 7168;

struct UpdaterImage {
    const uint8_t* program;
    int32_t programSize;
    const uint8_t* payload;
    int32_t payloadSize;
    int32_t expectedVersion;
};

// The updater for this board, or null when its model has none or it is already up to date.
const UpdaterImage* updaterFor(const HidDevice* device);

// The next block of the updater pass, or -1 at its end. Shares context.blockCursor with the
// flash pass; the blocks between the two parts are skipped. -1 with no device open.
int32_t nextUpdaterBlock(BoardContext& context, const UpdaterImage& updater);

// The updater's bytes for [address, address + length), 0xFF where neither part has a byte.
void getUpdaterBytes(const UpdaterImage& updater, uint32_t address, int32_t length, uint8_t* out);

}  // namespace kolbix
