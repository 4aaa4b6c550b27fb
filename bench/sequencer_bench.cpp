// The operation sequencer's own cost: a full image programmed into each model through the
// loader's steps (beginOperation, then one idle step per report), against a plain loop that
// builds and writes the same reports to the same simulated board. The board takes every report
// at once, so what is left is the loader's bookkeeping per report; the real device time (in the
// VM benchmark) comes on top of both. Prints figures; it is no test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/log.h"
#include "board/board_catalogue.h"
#include "board/testing/write_reports.h"
#include "loader/core/commands.h"
#include "loader/core/operation.h"
#include "loader/core/polling.h"
#include "loader/tests/sequencer_rig.h"
#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 5;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct LoaderTimes {
    double start;  // the Program command: the file read again and checked
    double steps;  // the idle steps, one report each, to DownloadComplete
};

LoaderTimes loaderPass(SequencerRig& rig, int* reports) {
    const size_t before = rig.board.reports.size();
    Clock::time_point start = Clock::now();
    onProgramCommand(rig.state, rig.ui);
    LoaderTimes times{secondsSince(start), 0};
    start = Clock::now();
    while (onIdle(rig.state, rig.ui)) {
    }
    times.steps = secondsSince(start);
    *reports = static_cast<int>(rig.board.reports.size() - before);
    return times;
}

// The same reports, built and written back to back.
double plainPass(SequencerRig& rig, int blocks) {
    HidDevice* device = rig.state.openDevice;
    const int32_t blockSize = rig.board.blockSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(blockSize));
    Clock::time_point start = Clock::now();
    for (int k = 0; k < blocks; ++k) {
        getImageBytes(*rig.state.image, k * blockSize, blockSize, bytes.data());
        auto report = testing::buildWriteReport(device->model, static_cast<uint32_t>(k * blockSize),
                                                bytes.data());
        hidWriteReport(rig.state.hid, rig.state.devices, device, report->bytes.data(),
                       report->bytes.size(), report->retryMs);
    }
    return secondsSince(start);
}

void benchModel(uint32_t model, const TempDir& folder) {
    SequencerRig rig(model, 102);
    bindLog([](const std::string&) {});  // the window's log is measured in the VM benchmark
    const int32_t fill = std::min<int32_t>(rig.board.codeSize(), IMAGE_SIZE);
    const std::string name = "full" + std::to_string(model) + ".hex";
    writeTextFile(folder.file(name), hexWithBytes(0, fill));
    rig.useFile(folder.dir(), name);
    rig.pollTick();

    LoaderTimes loaderBest{1e9, 1e9};
    double plainBest = 1e9;
    int reports = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        LoaderTimes times = loaderPass(rig, &reports);
        loaderBest.start = std::min(loaderBest.start, times.start);
        loaderBest.steps = std::min(loaderBest.steps, times.steps);
        plainBest = std::min(plainBest, plainPass(rig, reports));
    }
    bindLog(nullptr);
    std::printf("%5u %8d %7d %9.3f %9.3f %9.3f %12.0f %6.2f\n", model, rig.board.codeSize(),
                reports, loaderBest.start * 1e3, loaderBest.steps * 1e3, plainBest * 1e3,
                reports / loaderBest.steps, loaderBest.steps / plainBest);
}

}  // namespace
}  // namespace kolbix

int main() {
    kolbix::TempDir folder;
    std::printf("Full image per model, best of %d, simulated board taking every report at once\n",
                kolbix::ROUNDS);
    std::printf("model codesize reports  start ms  steps ms  plain ms  steps rep/s  steps/plain\n");
    for (uint32_t model = 25; model <= 33; ++model)
        kolbix::benchModel(model, folder);
    return 0;
}
