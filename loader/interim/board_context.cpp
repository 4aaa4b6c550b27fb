// Interim board context, replaced by the board library's as soon as it lands.
#include "board/board_context.h"

#include "board/board_catalogue.h"

namespace kolbix {

// Tries the open board, then the cached size, then the stored setting, and last the default 64512,
// so the result is always positive.
int32_t currentCodeSize(BoardContext& context) {
    int32_t size = boardCodeSize(context.openDevice);
    if (size > 0) {
        // Settings are written only when the board's size differs from the cached one, so repeated
        // calls with the same board do not save again.
        if (size != context.cachedCodeSize) {
            context.cachedCodeSize = size;
            context.settings.writeLong("code_size", size);
            context.settings.flush();
        }
        return size;
    }
    if (context.cachedCodeSize > 0)
        return context.cachedCodeSize;
    long stored = -1;
    if (!context.settings.readLong("code_size", &stored))
        stored = -1;
    context.cachedCodeSize = int32_t(stored);
    // A stored zero or negative value counts as missing and gives way to the default.
    if (context.cachedCodeSize > 0)
        return context.cachedCodeSize;
    context.cachedCodeSize = 64512;
    context.settings.writeLong("code_size", 64512);
    context.settings.flush();
    return 64512;
}

// Nothing is remembered here: without an open board the result is -1.
int32_t currentBlockSize(const BoardContext& context) {
    return boardBlockSize(context.openDevice);
}

}  // namespace kolbix
