#include "gateway/gateway_startup.h"

namespace kolbix {

// The hidden window and its notification request are one step of the monitor's start.
const char* notificationFailureMessage() {
    return "unable to register device notification, hwnd\n";
}

const char* listenerFailureMessage(ListenerResult result) {
    switch (result) {
        case ListenerResult::NoSocket:
            return "Error initializing winsock\n";
        case ListenerResult::NoFreePort:
            return "unable to bind to any port\n";
        case ListenerResult::ListenFailed:
        default:
            return "unable to listen for clients\n";
    }
}

// Winsock has no descriptor limit to raise.
void prepareGatewayProcess() {}

}  // namespace kolbix
