/*
 * Builds each tool's settings on top of the defaults in ClientSettings: a field not assigned here
 * keeps its default.
 */
#include "client/client_settings.h"

#include "client/remote_ports.h"

namespace kolbix {

ClientSettings rebootToolSettings() {
    ClientSettings settings;
    settings.tool = ClientTool::Reboot;
    settings.ports.assign(REMOTE_PORTS.begin(), REMOTE_PORTS.end());
    return settings;
}

ClientSettings postCompileToolSettings() {
    ClientSettings settings;
    settings.tool = ClientTool::PostCompile;
    settings.ports.assign(REMOTE_PORTS.begin(), REMOTE_PORTS.end());
    settings.boundedConnect = true;
    settings.bannerLimit = 80;
    // With Linux's PATH_MAX of 4096 this is 4 + 4095 + 1 = 4100 bytes, the least that holds the
    // longest line.
    settings.receiveBufferSize = LONGEST_STATUS_LINE;
    settings.statusLineWaitMs = 2500;
    settings.minimumMinor = 6;
    settings.statusMark = "(tpc)";
    return settings;
}

}  // namespace kolbix
