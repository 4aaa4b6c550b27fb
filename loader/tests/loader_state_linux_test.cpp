// The board's node closed by the loader's state, with a real descriptor behind the handle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/settings_store.h"
#include "loader/core/loader_state.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

TEST(LoaderState, ReleasingTheBoardClosesItsNodeOnce) {
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    state.openDevice = new HidDevice;
    devices.onClose = [](int fd) { ::close(fd); };  // a real node stands behind this handle
    state.openDevice->handle = DeviceHandle(devices.devices().hid, fds[0]);
    state.openDevice->model = 30;

    releaseOpenDevice(state);
    EXPECT_EQ(state.openDevice, nullptr);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "the node was left open";
    releaseOpenDevice(state);  // nothing open: nothing happens
    close(fds[1]);
}

}  // namespace
}  // namespace kolbix
