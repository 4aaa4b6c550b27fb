#pragma once
// The program and reboot operations, run step by step from the idle events of the main window.
#include <chrono>
#include <functional>

#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Starts an operation of kind OpProgram or OpReboot when the loader is idle and the checks pass.
void beginOperation(LoaderState& state, LoaderUi& ui, int kind);

// One step of the running operation; returns whether another idle event is wanted.
bool onIdle(LoaderState& state, LoaderUi& ui);

// What bounds the steps one idle event may run: the time they may take together, how often
// waiting events are looked for (each look is a round of system calls), the clock that measures
// both, and the test for events waiting to be served.
struct IdleSlice {
    std::chrono::steady_clock::duration length{};
    std::chrono::steady_clock::duration eventTestInterval{};
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<bool()> eventsPending;
};

// One step as onIdle, then, while the operation stays in a state that writes one report per
// step, further steps until the slice has passed or events are found waiting. Returns whether
// another idle event is wanted.
bool onIdleSlice(LoaderState& state, LoaderUi& ui, const IdleSlice& slice);

}  // namespace kolbix
