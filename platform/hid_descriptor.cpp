/*
 * Walks a HID report descriptor once, item by item, and keeps the first top-level collection's
 * usage and the usages of its output values. nextItem() decodes an item and moves the position on;
 * applyItem() then sends it by type to the main, global or local handler. Global values last until
 * changed or popped, while local ones apply to the next main item and are then cleared. Handlers
 * share one ParserState, and a false from any step ends the parse.
 */
#include "platform/hid_descriptor.h"

#include <optional>

namespace kolbix::platform {

namespace {

enum ItemType : uint8_t { MAIN = 0, GLOBAL = 1, LOCAL = 2, RESERVED = 3 };

// Tags mean something only together with the item type: 0xA is COLLECTION as a main item but PUSH
// as a global one.
enum MainTag : uint8_t { INPUT = 0x8, OUTPUT = 0x9, COLLECTION = 0xA, FEATURE = 0xB, END = 0xC };
enum GlobalTag : uint8_t { USAGE_PAGE = 0x0, REPORT_SIZE = 0x7, PUSH = 0xA, POP = 0xB };
enum LocalTag : uint8_t { USAGE = 0x0, USAGE_MINIMUM = 0x1 };

constexpr uint8_t LONG_ITEM_PREFIX = 0xFE;
constexpr uint32_t CONSTANT_FLAG = 0x01;

struct Item {
    ItemType type;
    uint8_t tag;
    uint8_t size;  // bytes of data: 0, 1, 2 or 4
    uint32_t data;
};

// Only the global values this system looks at; the rest of the global table is irrelevant.
struct GlobalState {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
};

// A usage as declared: with four data bytes it carries its own page in the upper half,
// otherwise the usage page in effect at the next main item applies.
struct DeclaredUsage {
    uint32_t value = 0;
    bool extended = false;
};

// Only the first of each kind is kept, so a list of usages on one main item is represented by its
// first entry.
struct LocalState {
    std::optional<DeclaredUsage> usage;  // the first Usage since the last main item
    std::optional<DeclaredUsage> usageMinimum;
};

struct ParserState {
    GlobalState global;
    std::vector<GlobalState> globalStack;
    LocalState local;
    int depth = 0;
    bool haveTopLevel = false;
    // Windows presents each top-level collection as a device of its own; the system's view is
    // that of the first one, so only its output items count.
    bool inFirstTopLevel = false;
};

// Reads the item at *pos; false when it runs past the end. Long items are skipped whole.
bool nextItem(const uint8_t* d, size_t length, size_t* pos, std::optional<Item>* item) {
    // The caller guarantees *pos < length, so the prefix byte exists and the subtractions below
    // cannot wrap.
    const uint8_t prefix = d[*pos];
    if (prefix == LONG_ITEM_PREFIX) {
        // A long item starts with three bytes: the prefix, the data size and a long tag.
        if (length - *pos < 3) {
            return false;
        }
        const size_t dataSize = d[*pos + 1];
        // Compares what is left after the header instead of adding to *pos, so the check stays
        // within the buffer's length.
        if (length - *pos - 3 < dataSize) {
            return false;
        }
        *pos += 3 + dataSize;
        // An empty item with a true result tells the caller that there is nothing to apply but the
        // walk goes on.
        item->reset();
        return true;
    }
    // The size code 3 stands for four bytes, not three.
    static constexpr uint8_t SIZES[4] = {0, 1, 2, 4};
    const uint8_t size = SIZES[prefix & 0x3];
    if (length - *pos - 1 < size) {
        return false;
    }
    // Data is little-endian and zero-extended. The bytes 06 00 FF decode as a global item with tag
    // 0 and two data bytes, giving a usage page of 0xFF00.
    uint32_t data = 0;
    for (uint8_t i = 0; i < size; ++i) {
        data |= static_cast<uint32_t>(d[*pos + 1 + i]) << (8 * i);
    }
    *item = Item{static_cast<ItemType>((prefix >> 2) & 0x3), static_cast<uint8_t>(prefix >> 4),
                 size, data};
    *pos += 1 + size;
    return true;
}

uint16_t usageId(const DeclaredUsage& usage) {
    return static_cast<uint16_t>(usage.value);
}

// An extended usage of 0xFF000001 yields page 0xFF00 and id 0x0001 whatever the global page is; a
// short one takes the page in effect now, even if it was set after the usage.
uint16_t usagePageOf(const DeclaredUsage& usage, const GlobalState& global) {
    return static_cast<uint16_t>(usage.extended ? usage.value >> 16 : global.usagePage);
}

bool applyGlobal(const Item& item, ParserState* state) {
    switch (item.tag) {
        case USAGE_PAGE:
            state->global.usagePage = item.data;
            return true;
        case REPORT_SIZE:
            state->global.reportSize = item.data;
            return true;
        case PUSH:
            state->globalStack.push_back(state->global);
            return true;
        case POP:
            // A pop without a matching push makes the descriptor malformed.
            if (state->globalStack.empty()) {
                return false;
            }
            state->global = state->globalStack.back();
            state->globalStack.pop_back();
            return true;
        default:
            return true;
    }
}

void applyLocal(const Item& item, LocalState* local) {
    const DeclaredUsage usage{item.data, item.size == 4};
    if (item.tag == USAGE && !local->usage) {
        local->usage = usage;
    } else if (item.tag == USAGE_MINIMUM && !local->usageMinimum) {
        local->usageMinimum = usage;
    }
}

void openCollection(ParserState* state, HidCapabilities* caps) {
    // Only the first collection at depth 0 sets the capabilities; nested and later top-level ones
    // just move the depth.
    if (state->depth == 0 && !state->haveTopLevel) {
        state->haveTopLevel = true;
        state->inFirstTopLevel = true;
        const auto& usage = state->local.usage ? state->local.usage : state->local.usageMinimum;
        if (usage) {
            caps->usagePage = usagePageOf(*usage, state->global);
            caps->usage = usageId(*usage);
        } else {
            // With no usage declared, the page is still reported and the usage stays 0.
            caps->usagePage = static_cast<uint16_t>(state->global.usagePage);
        }
    }
    ++state->depth;
}

void addOutputValue(const Item& item, const ParserState& state, HidCapabilities* caps) {
    // A report size never set is 0 and is dropped here along with single-bit fields. With a report
    // size of 8, item data 0x02 is recorded and 0x03 is not, because its constant bit is set.
    if (!state.inFirstTopLevel || (item.data & CONSTANT_FLAG) != 0 ||
        state.global.reportSize <= 1) {
        return;
    }
    const auto& usage = state.local.usage ? state.local.usage : state.local.usageMinimum;
    // One entry per item, whatever its report count; 0 keeps the place of an output without a
    // usage.
    caps->outputValueUsages.push_back(usage ? usageId(*usage) : 0);
}

bool applyMain(const Item& item, ParserState* state, HidCapabilities* caps) {
    switch (item.tag) {
        case COLLECTION:
            openCollection(state, caps);
            break;
        case END:
            if (state->depth == 0) {
                return false;
            }
            --state->depth;
            // Back at depth 0 the first top-level collection is over, and since haveTopLevel stays
            // set, no later one can turn output recording on again.
            if (state->depth == 0) {
                state->inFirstTopLevel = false;
            }
            break;
        case OUTPUT:
            addOutputValue(item, *state, caps);
            break;
        default:
            break;
    }
    // Runs for main items that are otherwise ignored too, such as INPUT; without it a usage
    // declared for an input would be credited to the next output.
    state->local = LocalState{};
    return true;
}

bool applyItem(const Item& item, ParserState* state, HidCapabilities* caps) {
    switch (item.type) {
        case MAIN:
            return applyMain(item, state, caps);
        case GLOBAL:
            return applyGlobal(item, state);
        case LOCAL:
            applyLocal(item, &state->local);
            return true;
        default:
            return true;  // reserved items carry nothing this system needs
    }
}

}  // namespace

bool parseReportDescriptor(const uint8_t* descriptor, size_t length, HidCapabilities* caps) {
    *caps = HidCapabilities{};
    if (descriptor == nullptr) {
        return false;
    }
    ParserState state;
    size_t pos = 0;
    // Each successful nextItem() consumes at least the prefix byte, so the loop ends.
    while (pos < length) {
        std::optional<Item> item;
        if (!nextItem(descriptor, length, &pos, &item)) {
            return false;
        }
        if (item && !applyItem(*item, &state, caps)) {
            return false;
        }
    }
    // An empty descriptor fails for want of a collection, and one that ends inside an open
    // collection fails on the depth.
    return state.haveTopLevel && state.depth == 0;
}

}  // namespace kolbix::platform
