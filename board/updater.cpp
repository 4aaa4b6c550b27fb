/*
 * Picks the built-in updater for a board and cuts it into the blocks of a write pass. A caller
 * takes the image from updaterFor, calls nextUpdaterBlock until it returns -1 and gets each
 * block's bytes from getUpdaterBytes. The one piece of state is context.blockCursor, the last
 * block handed out or -1 between passes, so two passes over one context must not be mixed.
 */
#include "board/updater.h"

#include <algorithm>
#include <cstring>

#include "board/board_catalogue.h"
#include "board/updater_parts.h"

namespace kolbix {

namespace {

const UpdaterImage& model29Updater() {
    // Built on the first call and kept, so callers may hold the pointer and must not free it. It
    // refers to the embedded bytes without copying them.
    static const UpdaterImage image{
        embedded::MODEL29_PROGRAM, static_cast<int32_t>(embedded::MODEL29_PROGRAM_SIZE),
        embedded::MODEL29_PAYLOAD, static_cast<int32_t>(embedded::MODEL29_PAYLOAD_SIZE),
        UPDATE_TO_VERSION};
    return image;
}

const UpdaterImage& model32Updater() {
    static const UpdaterImage image{
        embedded::MODEL32_PROGRAM, static_cast<int32_t>(embedded::MODEL32_PROGRAM_SIZE),
        embedded::MODEL32_PAYLOAD, static_cast<int32_t>(embedded::MODEL32_PAYLOAD_SIZE),
        UPDATE_TO_VERSION};
    return image;
}

// Copies the part's bytes that fall into [address, address + length) at partAddress.
void copyPartBytes(const uint8_t* part, int64_t partSize, int64_t partAddress, int64_t address,
                   int64_t length, uint8_t* out) {
    // Works in 64 bits, so address + length cannot wrap. For the 1040-byte program and [1024,
    // 2048) the overlap is 1024 to 1040, 16 bytes.
    int64_t first = std::max(address, partAddress);
    int64_t end = std::min(address + length, partAddress + partSize);
    if (first >= end) {
        return;
    }
    std::memcpy(out + (first - address), part + (first - partAddress),
                static_cast<size_t>(end - first));
}

}  // namespace

const UpdaterImage* updaterFor(const HidDevice* device) {
    if (!device || device->version > UPDATE_FROM_VERSION) {
        return nullptr;
    }
    // The choice goes by code size, not model number, so another model with one of these sizes
    // would get the same updater.
    switch (boardCodeSize(device)) {
        case 131072:
            return &model29Updater();
        case 63488:
            return &model32Updater();
        default:
            return nullptr;
    }
}

int32_t nextUpdaterBlock(BoardContext& context, const UpdaterImage& updater) {
    int32_t blockSize = currentBlockSize(context);
    if (blockSize <= 0) {
        return -1;
    }
    int32_t candidate = context.blockCursor < 0 ? 0 : context.blockCursor + 1;
    context.blockCursor = candidate;
    // With 1024-byte blocks, block 1 starts at 1024, below 1040, and is sent; block 2 starts at
    // 2048 and is not.
    if (int64_t{candidate} * blockSize < updater.programSize) {
        return candidate;
    }
    int32_t payloadBlock = static_cast<int32_t>(UPDATER_PAYLOAD_ADDRESS) / blockSize;
    if (candidate < payloadBlock) {
        candidate = payloadBlock;
        // The cursor has to jump along, or the next call would hand out the payload's first block
        // again.
        context.blockCursor = payloadBlock;
    }
    if (int64_t{candidate - payloadBlock} * blockSize < updater.payloadSize) {
        return candidate;
    }
    // Lets the next pass, updater or flash, start at block 0.
    context.blockCursor = -1;
    return -1;
}

void getUpdaterBytes(const UpdaterImage& updater, uint32_t address, int32_t length, uint8_t* out) {
    if (length <= 0) {
        return;
    }
    std::memset(out, 0xFF, static_cast<size_t>(length));
    copyPartBytes(updater.program, updater.programSize, 0, address, length, out);
    copyPartBytes(updater.payload, updater.payloadSize, UPDATER_PAYLOAD_ADDRESS, address, length,
                  out);
}

}  // namespace kolbix
