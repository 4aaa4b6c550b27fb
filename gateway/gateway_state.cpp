#include "gateway/gateway_state.h"

#include "platform/hid_io.h"

namespace kolbix {

GatewayDeviceIo hidrawDeviceIo() {
    GatewayDeviceIo io;
    io.enumerate = platform::enumerateHidDevices;
    io.open = [](const platform::HidDeviceInfo& device) {
        return platform::openListedHidDevice(device, true);
    };
    io.read = platform::readHidReport;
    io.write = platform::writeHidReport;
    io.present = platform::hidNodePresent;
    io.close = platform::closeHidNode;
    return io;
}

GatewayState::GatewayState(GatewayDeviceIo io)
    : deviceIo(std::move(io)), writer(OUTPUT_REPORT_WAIT_LIMIT, deviceIo.write) {}

}  // namespace kolbix
