// kolbix_gateway: bridges one board's HID byte stream with any number of TCP clients on the
// local host. Prints nothing while it works; ends only when start-up fails.
#include <cstdio>
#include <cstdlib>

#include "gateway/gateway_loop.h"
#include "gateway/gateway_startup.h"
#include "gateway/gateway_state.h"
#include "gateway/listener.h"
#include "platform/devices.h"
#include "platform/hotplug.h"

namespace {

[[noreturn]] void failStartup(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

}  // namespace

int main() {
    kolbix::platform::HotplugMonitor hotplug;
    if (!hotplug.open()) {
        failStartup(kolbix::notificationFailureMessage());
    }
    kolbix::Listener listener;
    kolbix::ListenerResult result = kolbix::openListener(&listener);
    if (result != kolbix::ListenerResult::Ok) {
        failStartup(kolbix::listenerFailureMessage(result));
    }
    kolbix::prepareGatewayProcess();

    kolbix::GatewayState state(*kolbix::platform::systemDevices().hid);
    state.listenSocket = listener.socket;
    state.hotplug = &hotplug;
    for (;;) {
        kolbix::runGatewayPass(state, -1);
    }
}
