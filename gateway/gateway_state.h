#pragma once
// Everything the gateway knows while it runs. main() owns the one instance; the operations of
// the device side, the client side and the main loop take it by reference.
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gateway/client_list.h"
#include "gateway/report_writer.h"
#include "platform/hid_enumeration.h"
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

// The device services the gateway uses; the hidraw layer unless a test puts its own in.
struct GatewayDeviceIo {
    std::function<bool(std::vector<platform::HidDeviceInfo>* devices)> enumerate;
    // The listed device's node if it is still that device, for non-blocking reads; fd or -1.
    std::function<int(const platform::HidDeviceInfo& device)> open;
    std::function<ssize_t(int fd, uint8_t* buffer, size_t capacity)> read;
    ReportWriteFunction write;
    std::function<bool(int fd)> present;
    std::function<void(int fd)> close;
};

GatewayDeviceIo hidrawDeviceIo();

struct GatewayDevice {
    int fd = -1;  // -1: no board
    // Cleared by a failed read: the device is not read again and the next scan closes it.
    bool reading = false;
    uint8_t readBuffer[DEVICE_READ_SIZE];
};

struct GatewayState {
    explicit GatewayState(GatewayDeviceIo io);

    int listenSocket = -1;
    platform::HotplugMonitor* hotplug = nullptr;  // not owned; may be null
    bool rescanNeeded = true;                     // the first pass looks for a board
    // Out of descriptors: resumes when a client leaves, else tries again at acceptRetryAt.
    bool acceptPaused = false;
    std::chrono::steady_clock::time_point acceptRetryAt;
    GatewayDeviceIo deviceIo;
    GatewayDevice device;
    ClientList clientList;
    BoundedReportWriter writer;

    // Scratch of the main loop, kept to spare an allocation per pass.
    std::vector<pollfd> pollSet;
    std::vector<ClientConnection*> polledClients;
    uint8_t filtered[DEVICE_READ_SIZE];
    std::vector<uint8_t> outputReports;  // one chunk's reports, end to end
};

}  // namespace kolbix
