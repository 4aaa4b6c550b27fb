#include "loader/core/operation.h"

#include "firmware/log.h"

namespace kolbix {

// Programming arrives with the operation sequencer; until then an operation never starts.
void beginOperation(LoaderState& state, LoaderUi&, int) {
    if (state.operationState != OpIdle)
        return;
    if (!state.openDevice) {
        logLine("attempt to start program operation, device is not online!");
        return;
    }
}

bool onIdle(LoaderState&, LoaderUi&) {
    return false;
}

}  // namespace kolbix
