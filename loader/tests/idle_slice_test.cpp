// Several steps per idle event while the operation writes: the run ends at a state change, at
// the end of the slice, when events are waiting and on a failure, and the waits keep one step
// (one attempt, one sleep) per idle event.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "loader/core/commands.h"
#include "loader/core/operation.h"
#include "loader/core/polling.h"
#include "loader/tests/sequencer_rig.h"
#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

using Kind = SimulatedBoard::ReportKind;
using Clock = std::chrono::steady_clock;

// What one idle event did.
struct IdleEvent {
    int stateBefore;
    int stateAfter;
    int reports;  // reports the board got
    int sleptMs;
    bool more;
};

// A slice measured by a clock that moves `tickMs` each time it is read, with events arriving
// after `pendingAfter` tests (never by default) looked for every `testIntervalMs`.
struct SliceRig {
    explicit SliceRig(int lengthMs, int tickMs = 0,
                      int pendingAfter = std::numeric_limits<int>::max(), int testIntervalMs = 0)
        : tickMs(tickMs), pendingAfter(pendingAfter) {
        slice.length = std::chrono::milliseconds(lengthMs);
        slice.eventTestInterval = std::chrono::milliseconds(testIntervalMs);
        slice.now = [this] {
            nowAt += std::chrono::milliseconds(this->tickMs);
            return nowAt;
        };
        slice.eventsPending = [this] { return ++pendingTests > this->pendingAfter; };
    }
    // Starts each idle event with no events waiting yet.
    void newEvent() { pendingTests = 0; }

    int tickMs;
    int pendingAfter;
    int pendingTests = 0;
    Clock::time_point nowAt{};
    IdleSlice slice;
};

IdleEvent idleEvent(SequencerRig& rig, SliceRig& slice) {
    const int stateBefore = rig.state.operationState;
    const size_t reportsBefore = rig.board.reports.size();
    const int sleptBefore = rig.ui.sleptMilliseconds;
    slice.newEvent();
    const bool more = onIdleSlice(rig.state, rig.ui, slice.slice);
    return {stateBefore, rig.state.operationState,
            static_cast<int>(rig.board.reports.size() - reportsBefore),
            rig.ui.sleptMilliseconds - sleptBefore, more};
}

std::vector<IdleEvent> runSliced(SequencerRig& rig, SliceRig& slice) {
    std::vector<IdleEvent> events;
    for (bool more = true; more && events.size() < 100000;) {
        events.push_back(idleEvent(rig, slice));
        more = events.back().more;
    }
    return events;
}

void startAutomatic(SequencerRig& rig) {
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    ASSERT_EQ(rig.state.operationState, OpProgram);
}

// The same operation, one step per idle event and in slices that never end by time: the board,
// the log and the waits come out the same; only the number of idle events differs.
TEST(IdleSlice, AnOperationInSlicesDoesWhatOneStepPerEventDoes) {
    struct Case {
        uint32_t model;
        int32_t version;
        const char* fixture;
    };
    for (Case c : {Case{27, 102, "avr-atmega32u4"}, Case{29, 101, "arm-mk20dx128"},
                   Case{32, 101, "arm-mkl26z64"}, Case{31, 102, "arm-arm512k"}}) {
        SCOPED_TRACE(c.model);
        SequencerRig stepwise(c.model, c.version);
        stepwise.useFile(fixtureDir(), std::string(c.fixture) + ".hex");
        startAutomatic(stepwise);
        const int steps = stepwise.runOperation();

        SequencerRig sliced(c.model, c.version);
        sliced.useFile(fixtureDir(), std::string(c.fixture) + ".hex");
        startAutomatic(sliced);
        SliceRig slice(1000000);
        const std::vector<IdleEvent> events = runSliced(sliced, slice);

        EXPECT_EQ(sliced.board.flash, stepwise.board.flash);
        EXPECT_EQ(sliced.board.eeprom, stepwise.board.eeprom);
        EXPECT_EQ(sliced.board.blockAddresses(), stepwise.board.blockAddresses());
        EXPECT_EQ(sliced.log.lines, stepwise.log.lines);
        EXPECT_EQ(sliced.ui.sleptMilliseconds, stepwise.ui.sleptMilliseconds);
        EXPECT_EQ(sliced.ui.progressMessages, stepwise.ui.progressMessages);
        EXPECT_EQ(sliced.ui.gauge, stepwise.ui.gauge);
        EXPECT_EQ(sliced.ui.picture, stepwise.ui.picture);
        EXPECT_EQ(sliced.state.updateHoldOff, stepwise.state.updateHoldOff);
        EXPECT_EQ(sliced.board.mode(), SimulatedBoard::Mode::Program);
        EXPECT_LT(events.size(), size_t(steps)) << "the write passes share idle events";
    }
}

// Only the write states run on within an event; every other state's step (a reboot with its
// wait, one attempt to find the board with its sleep) runs once per idle event, as the attempt
// counts of the waits expect, and a state change ends the event's run.
TEST(IdleSlice, OnlyWriteStepsShareAnEventAndAStateChangeEndsTheRun) {
    struct Case {
        uint32_t model;
        int32_t version;
        const char* fixture;
        int writeEvents;  // EEPROM writer, then flash; or update decision, updater, then flash
    };
    for (Case c : {Case{27, 102, "avr-atmega32u4", 2}, Case{29, 101, "arm-mk20dx128", 3}}) {
        SCOPED_TRACE(c.model);
        SequencerRig rig(c.model, c.version);
        rig.useFile(fixtureDir(), std::string(c.fixture) + ".hex");
        startAutomatic(rig);
        SliceRig slice(1000000);
        const std::vector<IdleEvent> events = runSliced(rig, slice);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().stateAfter, OpIdle);
        int writeEvents = 0;
        for (const IdleEvent& e : events) {
            const bool writes = e.stateBefore == OpProgram || e.stateBefore == OpUpdateWrite;
            writeEvents += writes ? 1 : 0;
            if (!writes) {
                EXPECT_LE(e.reports, 1) << "state " << e.stateBefore;
                EXPECT_LE(e.sleptMs, 100) << "state " << e.stateBefore;
            } else {
                EXPECT_EQ(e.sleptMs, 0) << "a write pass does not wait";
            }
            // A run that left its state ended there; state 3 alone goes on into state 4.
            if (e.stateBefore == OpEepromReboot) {
                EXPECT_EQ(e.stateAfter, OpEepromWait);
            }
        }
        EXPECT_EQ(writeEvents, c.writeEvents);
        // The pass ends by going on to the reboot, which waits for the next event.
        const IdleEvent& lastWrite = events[events.size() - 2];
        EXPECT_EQ(lastWrite.stateBefore, OpProgram);
        EXPECT_EQ(lastWrite.stateAfter, OpReboot);
        EXPECT_EQ(events.back().stateBefore, OpReboot);
        EXPECT_EQ(events.back().reports, 1);
    }
}

TEST(IdleSlice, TheSliceEndsByTimeAndWhenEventsAreWaiting) {
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));  // 24 blocks of 128
    struct Case {
        const char* name;
        int lengthMs;
        int tickMs;  // the clock is read at the start and after each step
        int pendingAfter;
        int testIntervalMs;
        int reportsPerEvent;
    };
    const Case cases[] = {
        {"3 ms per step, a slice of 10 ms", 10, 3, 1000, 0, 4},
        {"a slice of 0 runs one step", 0, 0, 1000, 0, 1},
        {"events waiting from the start", 1000, 0, 0, 0, 1},
        {"events waiting after the fifth test", 1000, 0, 5, 0, 6},
        {"1 ms per step, events looked for after 3 ms", 1000, 1, 0, 3, 3},
        {"1 ms per step, events looked for every 2 ms, there at the third look", 1000, 1, 2, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerRig rig(27, 102);
        rig.useFile(folder.dir(), "blink.hex");
        rig.pollTick();
        onProgramCommand(rig.state, rig.ui);
        SliceRig slice(c.lengthMs, c.tickMs, c.pendingAfter, c.testIntervalMs);
        const IdleEvent first = idleEvent(rig, slice);
        EXPECT_TRUE(first.more);
        EXPECT_EQ(first.reports, c.reportsPerEvent);
        EXPECT_EQ(rig.ui.gauge, c.reportsPerEvent);
        const std::vector<IdleEvent> rest = runSliced(rig, slice);
        EXPECT_EQ(rig.board.flash, rig.expectedFlash());
        EXPECT_EQ(rig.board.count(Kind::Block), 24);
    }
}

// A refused report ends the operation in the event that wrote it; nothing more is written.
TEST(IdleSlice, AFailureEndsTheRun) {
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));
    for (bool vanish : {false, true}) {
        SCOPED_TRACE(vanish ? "board gone" : "report refused");
        SequencerRig rig(27, 102);
        rig.useFile(folder.dir(), "blink.hex");
        startAutomatic(rig);
        if (vanish) {
            rig.board.faults.vanishAtReport = 4;
        } else {
            rig.board.faults.stallReport = 4;
        }
        SliceRig slice(1000000);
        const IdleEvent e = idleEvent(rig, slice);
        EXPECT_FALSE(e.more);
        EXPECT_EQ(e.stateAfter, OpIdle);
        EXPECT_EQ(rig.board.writeAttempts, 4);
        EXPECT_EQ(rig.log.count("program: write error"), 1);
        EXPECT_EQ(rig.state.openDevice == nullptr, vanish);
        EXPECT_FALSE(rig.ui.progressShown);
        EXPECT_FALSE(onIdleSlice(rig.state, rig.ui, slice.slice)) << "nothing left to do";
        EXPECT_EQ(rig.board.writeAttempts, 4);
    }
}

TEST(IdleSlice, WithoutAnOperationNothingRuns) {
    SequencerRig rig(27, 102);
    SliceRig slice(1000000);
    for (int state : {0, 8, -1}) {
        rig.state.operationState = state;
        EXPECT_FALSE(onIdleSlice(rig.state, rig.ui, slice.slice));
        EXPECT_EQ(rig.state.operationState, state);
    }
    EXPECT_TRUE(rig.board.reports.empty());
}

}  // namespace
}  // namespace kolbix
