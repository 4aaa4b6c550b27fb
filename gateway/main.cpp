// kolbix_gateway: bridges one board's HID byte stream with any number of TCP clients on the
// local host. Prints nothing while it works; ends only when start-up fails.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "gateway/gateway_loop.h"
#include "gateway/gateway_state.h"
#include "gateway/listener.h"
#include "platform/devices.h"
#include "platform/hotplug.h"

namespace {

[[noreturn]] void failStartup(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

const char* listenerFailureMessage(kolbix::ListenerResult result) {
    switch (result) {
        case kolbix::ListenerResult::NoSocket:
            return "Error initializing sockets\n";
        case kolbix::ListenerResult::NoFreePort:
            return "unable to bind to any port\n";
        case kolbix::ListenerResult::ListenFailed:
        default:
            return "unable to listen for clients\n";
    }
}

// Every client costs a descriptor; the soft limit alone would cap them near a thousand.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main() {
    kolbix::platform::HotplugMonitor hotplug;
    if (!hotplug.open()) {
        failStartup("unable to register device notification\n");
    }
    kolbix::Listener listener;
    kolbix::ListenerResult result = kolbix::openListener(&listener);
    if (result != kolbix::ListenerResult::Ok) {
        failStartup(listenerFailureMessage(result));
    }
    raiseDescriptorLimit();

    kolbix::GatewayState state(*kolbix::platform::linuxDevices().hid);
    state.listenSocket = listener.socket;
    state.hotplug = &hotplug;
    for (;;) {
        kolbix::runGatewayPass(state, -1);
    }
}
