#include "loader/tests/sequencer_rig.h"

#include "loader/core/file_commands.h"
#include "loader/core/operation.h"
#include "loader/core/polling.h"

namespace kolbix {

namespace {
constexpr int STEP_LIMIT = 100000;  // far above any real operation; a loop shows up as a failure
}

SequencerRig::SequencerRig(uint32_t model, int32_t version)
    : board(clock, model, version), state(settings, board.devices()), ui(clock) {
    // The simulated board's nodes are not this machine's: udev has nothing to do with them.
    state.udevStillSettingUp = [](const std::string&) { return false; };
}

void SequencerRig::useFile(const std::string& dir, const std::string& name) {
    state.file.fileDir = dir;
    state.file.fileName = name;
    refreshFileStatus(state, ui);
}

void SequencerRig::pollTick() {
    if (inPollTimerHandler_)
        return;
    inPollTimerHandler_ = true;
    queuePollStep(state, ui, PollTrigger::Timer);
    inPollTimerHandler_ = false;
    ui.runQueuedCalls();
}

void SequencerRig::hotplugArrival() {
    queuePollStep(state, ui, PollTrigger::HotplugArrival);
    ui.runQueuedCalls();
}

int SequencerRig::runOperation() {
    int steps = 0;
    // The state is noted before each step, so the one the last step leaves behind is not recorded.
    // The step that ends the loop is still counted.
    for (bool more = true; more && steps < STEP_LIMIT; ++steps) {
        if (statesSeen.empty() || statesSeen.back() != state.operationState)
            statesSeen.push_back(state.operationState);
        more = onIdle(state, ui);
    }
    return steps;
}

std::vector<uint8_t> SequencerRig::expectedFlash() const {
    std::vector<uint8_t> flash(static_cast<size_t>(board.codeSize()), 0xFF);
    for (uint32_t address : expectedBlockAddresses()) {
        for (int32_t i = 0; i < board.blockSize(); ++i) {
            uint32_t at = address + static_cast<uint32_t>(i);
            // A block may reach past the image; bytes there keep the erased value 0xFF.
            if (at < static_cast<uint32_t>(IMAGE_SIZE))
                flash[at] = state.image->data[at];
        }
    }
    return flash;
}

std::vector<uint32_t> SequencerRig::expectedBlockAddresses() const {
    std::vector<uint32_t> addresses;
    const int32_t blockSize = board.blockSize();
    // One present byte claims its whole block: with 128-byte blocks, a single byte at 300 yields
    // address 256.
    for (int32_t start = 0; start < board.codeSize(); start += blockSize) {
        bool hasData = false;
        for (int32_t at = start; at < start + blockSize && at < IMAGE_SIZE; ++at)
            hasData = hasData || state.image->present[at];
        if (hasData)
            addresses.push_back(static_cast<uint32_t>(start));
    }
    if (addresses.empty())
        addresses.push_back(0);
    return addresses;
}

std::string fixtureDir() {
    return KOLBIX_FIXTURE_DIR;
}

}  // namespace kolbix
