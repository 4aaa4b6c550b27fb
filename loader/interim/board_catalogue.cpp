// Interim board catalogue, replaced by the board library's as soon as it lands.
#include "board/board_catalogue.h"

namespace kolbix {

namespace {
struct ModelRow {
    int32_t codeSize;
    int32_t blockSize;
};
// The row order is the key: row 0 belongs to model 25 and row 8 to model 33, so a row moved or
// inserted gives boards the wrong sizes. Model 27, for example, reads row 2: 32256 and 128.
constexpr ModelRow MODELS[] = {{15872, 128},   {64512, 256},   {32256, 128},
                               {130048, 256},  {131072, 1024}, {262144, 1024},
                               {524288, 1024}, {63488, 512},   {262144, 1024}};
}  // namespace

int32_t boardCodeSize(const HidDevice* device) {
    // This check keeps the index inside the table; a null device or a model outside 25..33 gives
    // -1, which callers treat as no known board.
    if (!device || device->model < 25 || device->model > 33)
        return -1;
    return MODELS[device->model - 25].codeSize;
}

int32_t boardBlockSize(const HidDevice* device) {
    if (!device || device->model < 25 || device->model > 33)
        return -1;
    return MODELS[device->model - 25].blockSize;
}

// Looks up by code size, not model, so models 30 and 33, both 262144, share one name.
const char* boardName(int32_t codeSize) {
    switch (codeSize) {
        case 15872:
            return "Kolbix Wisp (AT90USB162)";
        case 64512:
            return "Kolbix Grove (AT90USB646)";
        case 32256:
            return "Kolbix Fjord (ATMEGA32U4)";
        case 130048:
            return "Kolbix Ridge (AT90USB1286)";
        case 131072:
            return "Kolbix Spire (MK20DX128)";
        case 262144:
            return "Kolbix Summit (MK20DX256)";
        case 63488:
            return "Kolbix Pebble (MKL26Z64)";
        default:
            return "Unknown board";
    }
}

}  // namespace kolbix
