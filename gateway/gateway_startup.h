#pragma once
// What the gateway's start-up does its own way on each system (gateway_startup_linux.cpp,
// gateway_startup_windows.cpp); main() runs the same steps on both.
#include "gateway/listener.h"

namespace kolbix {

// The start-up failure's line for standard error.
const char* notificationFailureMessage();
const char* listenerFailureMessage(ListenerResult result);

// Whatever the process needs before it serves clients.
void prepareGatewayProcess();

}  // namespace kolbix
