#pragma once
// Everything the gateway knows while it runs. main() owns the one instance; the operations of
// the device side, the client side and the main loop take it by reference.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/client_list.h"
#include "gateway/report_writer.h"
#include "gateway/socket_id.h"
#include "platform/devices.h"
#include "platform/hotplug.h"

namespace kolbix {

constexpr size_t DEVICE_READ_SIZE = 256;
// How long one output report may take before the rest of its chunk is dropped. A board that
// reads its reports takes one within a few milliseconds; a stalled one would otherwise hold
// the gateway for the kernel's own 5 s.
constexpr std::chrono::milliseconds OUTPUT_REPORT_WAIT_LIMIT{1000};
// How long accepting rests after running out of descriptors or memory, unless a client leaves
// first. With no client connected, nothing else would ever wake the gateway to try again.
constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};
constexpr char GATEWAY_BANNER[] = "kolbix_gateway";
constexpr size_t GATEWAY_BANNER_SIZE = sizeof GATEWAY_BANNER - 1;

struct GatewayDevice {
    DeviceHandle node;  // closed: no board
    // Cleared by a failed read: the device is not read again and the next scan closes it.
    bool reading = false;
    uint8_t readBuffer[DEVICE_READ_SIZE];
};

// What the main loop waits on and its scratch, as each system's loop keeps them
// (gateway_loop_linux.cpp, gateway_loop_windows.cpp); made by the loop when it first needs it.
struct GatewayLoopParts;
struct GatewayLoopPartsDeleter {
    void operator()(GatewayLoopParts* parts) const;
};

struct GatewayState {
    // `hid` is the machine's (or a test's) HID table; it must outlive the state.
    explicit GatewayState(platform::HidOps& hid);

    SocketId listenSocket = NO_SOCKET;
    platform::HotplugMonitor* hotplug = nullptr;  // not owned; may be null
    bool rescanNeeded = true;                     // the first pass looks for a board
    // Out of descriptors: resumes when a client leaves, else tries again at acceptRetryAt.
    bool acceptPaused = false;
    std::chrono::steady_clock::time_point acceptRetryAt;
    platform::HidOps& hid;
    GatewayDevice device;
    ClientList clientList;
    BoundedReportWriter writer;

    std::unique_ptr<GatewayLoopParts, GatewayLoopPartsDeleter> loopParts;
    uint8_t filtered[DEVICE_READ_SIZE];
    std::vector<uint8_t> outputReports;  // one chunk's reports, end to end
};

}  // namespace kolbix
