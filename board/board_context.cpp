/*
 * Works out the code size in force and walks the blocks of a flash pass over it. The size comes
 * from the open device first, then from the cached value, the settings and the default. Each call
 * to nextFlashBlock scans on from blockCursor for a block the image has data in, and the -1 that
 * ends a pass also resets the cursor for the next one.
 */
#include "board/board_context.h"

#include <algorithm>
#include <limits>

#include "board/board_catalogue.h"
#include "firmware/firmware_image.h"

namespace kolbix {

namespace {

void rememberCodeSize(BoardContext& context, int32_t codeSize) {
    context.cachedCodeSize = codeSize;
    context.settings.writeLong(CODE_SIZE_KEY, codeSize);
    context.settings.flush();
}

int32_t readRememberedCodeSize(SettingsStore& settings) {
    long value = -1;
    if (!settings.readLong(CODE_SIZE_KEY, &value)) {
        return -1;
    }
    // A value that does not fit is as unusable as a missing one.
    if (value > std::numeric_limits<int32_t>::max() || value < -1) {
        return -1;
    }
    return static_cast<int32_t>(value);
}

// Blocks of the open chip; 0 when no device is open.
int32_t chipBlockCount(BoardContext& context) {
    int32_t blockSize = currentBlockSize(context);
    if (blockSize <= 0) {
        return 0;
    }
    return currentCodeSize(context) / blockSize;
}

}  // namespace

int32_t currentCodeSize(BoardContext& context) {
    int32_t deviceSize = boardCodeSize(context.openDevice);
    if (deviceSize > 0) {
        if (deviceSize != context.cachedCodeSize) {
            rememberCodeSize(context, deviceSize);
        }
        return deviceSize;
    }
    if (context.cachedCodeSize > 0) {
        return context.cachedCodeSize;
    }
    // Reached only while no usable size is cached. Both ways on from here leave a positive size in
    // the cache, so the settings are not read again.
    context.cachedCodeSize = readRememberedCodeSize(context.settings);
    if (context.cachedCodeSize > 0) {
        return context.cachedCodeSize;
    }
    rememberCodeSize(context, DEFAULT_CODE_SIZE);
    return DEFAULT_CODE_SIZE;
}

int32_t currentBlockSize(const BoardContext& context) {
    return boardBlockSize(context.openDevice);
}

bool blockHasData(const BoardContext& context, int32_t index) {
    int32_t blockSize = currentBlockSize(context);
    if (blockSize <= 0 || index < 0) {
        return false;
    }
    int64_t first = int64_t{index} * blockSize;
    // The image ends at IMAGE_SIZE; blocks past it (only the largest chip has them) are empty.
    if (first >= IMAGE_SIZE) {
        return false;
    }
    // Both ends are inclusive: block 3 of 256 bytes covers 768 to 1023.
    int64_t last = std::min<int64_t>(first + blockSize - 1, IMAGE_SIZE - 1);
    return imageHasData(context.image, static_cast<int>(first), static_cast<int>(last));
}

int32_t nextFlashBlock(BoardContext& context) {
    int32_t blocks = chipBlockCount(context);
    if (blocks <= 0) {
        return -1;
    }
    int32_t start = context.blockCursor < 0 ? 0 : context.blockCursor + 1;
    for (int32_t k = start; k < blocks; ++k) {
        if (blockHasData(context, k)) {
            context.blockCursor = k;
            return k;
        }
    }
    // Nothing was found and nothing has been handed out yet, so block 0 goes out without data.
    // With the cursor at 0 the next call starts at block 1, finds nothing and ends the pass.
    if (context.blockCursor < 0) {
        context.blockCursor = 0;
        return 0;
    }
    context.blockCursor = -1;
    return -1;
}

int32_t flashBlockCount(BoardContext& context) {
    int32_t blocks = chipBlockCount(context);
    int32_t withData = 0;
    for (int32_t k = 0; k < blocks; ++k) {
        if (blockHasData(context, k)) {
            ++withData;
        }
    }
    // Agrees with nextFlashBlock, which still hands out block 0 when no block has data.
    return std::max(withData, 1);
}

}  // namespace kolbix
