#include "loader/core/loader_state.h"

#include <gtest/gtest.h>

#include "base/settings_store.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

TEST(LoaderState, StartsIdleWithAnEmptyImageAndTheBoardContextOnItsOwnValues) {
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    EXPECT_EQ(state.operationState, OpIdle);
    EXPECT_FALSE(state.autoMode);
    EXPECT_FALSE(imageHasData(*state.image, 0, IMAGE_SIZE - 1));
    EXPECT_EQ(&state.board.image, state.image.get());
    HidDevice device;
    state.openDevice = &device;  // the context sees the state's device, not a copy
    EXPECT_EQ(state.board.openDevice, &device);
    // The device is declared after the state and so destroyed first; clearing the pointer keeps it
    // from dangling.
    state.openDevice = nullptr;
}

}  // namespace
}  // namespace kolbix
