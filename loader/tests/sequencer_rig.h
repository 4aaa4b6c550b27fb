#pragma once
// A loader with one simulated board, driven the way the main window drives it: poll ticks,
// commands, and idle events until the operation asks for no more.
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings_store.h"
#include "loader/core/loader_state.h"
#include "loader/tests/log_collector.h"
#include "loader/tests/simulated_board.h"

namespace kolbix {

class SequencerRig {
  public:
    SequencerRig(uint32_t model, int32_t version);

    // Sets the firmware file and reads it, as choosing it in the Open dialog does.
    void useFile(const std::string& dir, const std::string& name);

    // A tick of the poll timer as the real event loop delivers it: none while the timer's own
    // handler is still running (GLib does not fire a source again inside its handler, so not
    // while a message box opened there is open), then the calls the handler queued.
    void pollTick();
    // A hot-plug arrival as the event loop delivers it: the step its handler queued.
    void hotplugArrival();

    // Idle events until a step asks for no more; returns the steps run. The states the steps
    // started in are kept in `statesSeen`, each run of equal states once.
    int runOperation();

    // The flash a board must hold after a pass over the current image: the image's bytes in
    // every block with data, erased elsewhere.
    std::vector<uint8_t> expectedFlash() const;
    // Ascending addresses of the blocks with data (block 0 alone for an empty image).
    std::vector<uint32_t> expectedBlockAddresses() const;

    LogCollector log;  // first, so it sees everything and goes last
    SimulatedClock clock;
    SimulatedBoard board;  // before the state, which closes its device through the board
    MemorySettingsStore settings;
    LoaderState state;
    ClockedUi ui;
    std::vector<int> statesSeen;

  private:
    bool inPollTimerHandler_ = false;
};

// Where the real firmware of every model lies.
std::string fixtureDir();

}  // namespace kolbix
