/*
 * Answers size questions from one constant table indexed by model number, and questions of name
 * and report layout from the code size alone. boardCodeSize and boardBlockSize go through
 * findBoardModel, while boardName and reportFormatFor take the number that boardCodeSize returns.
 * The table's order and block sizes are checked at compile time.
 */
#include "board/board_catalogue.h"

#include <iterator>

namespace kolbix {

namespace {

constexpr BoardModelInfo MODELS[] = {
    {25, 15872, 128},   {26, 64512, 256},   {27, 32256, 128},
    {28, 130048, 256},  {29, 131072, 1024}, {30, 262144, 1024},
    {31, 524288, 1024}, {32, 63488, 512},   {33, 262144, 1024},
};

struct BoardNameEntry {
    int32_t codeSize;
    const char* name;
};

// Model 31 has no entry on purpose: only its sizes are known.
constexpr BoardNameEntry NAMES[] = {
    {15872, "Kolbix Wisp (AT90USB162)"},  {64512, "Kolbix Grove (AT90USB646)"},
    {32256, "Kolbix Fjord (ATMEGA32U4)"}, {130048, "Kolbix Ridge (AT90USB1286)"},
    {131072, "Kolbix Spire (MK20DX128)"}, {262144, "Kolbix Summit (MK20DX256)"},
    {63488, "Kolbix Pebble (MKL26Z64)"},
};

constexpr const char* UNKNOWN_BOARD_NAME = "Unknown board";

}  // namespace

bool isBoardModel(uint32_t usage) {
    return usage >= FIRST_BOARD_MODEL && usage <= LAST_BOARD_MODEL;
}

const BoardModelInfo* findBoardModel(BoardModel model) {
    if (!isBoardModel(model)) {
        return nullptr;
    }
    // Row 0 is model 25, so model 28 reads row 3; the range check above keeps the index within 0
    // to 8.
    return &MODELS[model - FIRST_BOARD_MODEL];
}

int32_t boardCodeSize(const HidDevice* device) {
    const BoardModelInfo* info = device ? findBoardModel(device->model) : nullptr;
    return info ? info->codeSize : -1;
}

int32_t boardBlockSize(const HidDevice* device) {
    const BoardModelInfo* info = device ? findBoardModel(device->model) : nullptr;
    return info ? info->blockSize : -1;
}

const char* boardName(int32_t codeSize) {
    for (const BoardNameEntry& entry : NAMES) {
        if (entry.codeSize == codeSize) {
            return entry.name;
        }
    }
    return UNKNOWN_BOARD_NAME;
}

ReportFormat reportFormatFor(int32_t codeSize) {
    // 63488 needs its own test, as a size below 65536 would otherwise end up as FORMAT_AVR. This
    // check must also precede the next one, which would take the larger ARM chips as paged.
    if (codeSize == 63488 || codeSize > 130048) {
        return ReportFormat::FORMAT_ARM;
    }
    if (codeSize > 65535) {
        return ReportFormat::FORMAT_AVR_PAGED;
    }
    return ReportFormat::FORMAT_AVR;
}

namespace {
// A row out of place would make findBoardModel return another model's sizes, and a partial last
// block would be lost where chipBlockCount divides.
constexpr bool modelsInOrder() {
    for (size_t i = 0; i < std::size(MODELS); ++i) {
        if (MODELS[i].model != FIRST_BOARD_MODEL + i) {
            return false;
        }
        if (MODELS[i].codeSize % MODELS[i].blockSize != 0) {
            return false;
        }
    }
    return std::size(MODELS) == LAST_BOARD_MODEL - FIRST_BOARD_MODEL + 1;
}
static_assert(modelsInOrder(), "one row per model, in model order, whole blocks only");
}  // namespace

}  // namespace kolbix
