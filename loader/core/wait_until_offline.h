#pragma once
// The bounded wait for the open board to leave after a reboot or start-updater command.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Online tests before the wait gives up, and the pause between two of them: about 2.45 s.
constexpr int OFFLINE_TESTS = 50;
constexpr int OFFLINE_TEST_INTERVAL_MS = 50;

// 1 once openDevice has gone offline, 0 when it is still online after the last test. Blocks
// the GUI thread while it waits.
int wait_until_offline(LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
