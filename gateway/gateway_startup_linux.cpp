#include <sys/resource.h>

#include "gateway/gateway_startup.h"

namespace kolbix {

const char* notificationFailureMessage() {
    return "unable to register device notification\n";
}

const char* listenerFailureMessage(ListenerResult result) {
    switch (result) {
        case ListenerResult::NoSocket:
            return "Error initializing sockets\n";
        case ListenerResult::NoFreePort:
            return "unable to bind to any port\n";
        case ListenerResult::ListenFailed:
        default:
            return "unable to listen for clients\n";
    }
}

// Every client costs a descriptor; the soft limit alone would cap them near a thousand.
void prepareGatewayProcess() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace kolbix
