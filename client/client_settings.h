#pragma once
// How each of the two build tools talks to the loader. The protocol is the same; the tools differ
// in patience, buffer sizes, the oldest loader they accept and the texts of their messages.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolbix {

enum class ClientTool { Reboot, PostCompile };

struct ClientSettings {
    ClientTool tool = ClientTool::Reboot;
    std::vector<uint16_t> ports;  // tried in order; REMOTE_PORTS outside tests
    // The post-compile tool runs after every compile: it must not hang when no loader runs, so
    // it gives each connect a short bound and stops at the first port that does not answer.
    bool boundedConnect = false;
    int connectWaitMs = 50;
    size_t bannerLimit = 256;  // read_line limit for the banner line
    int bannerWaitMs = 200;
    size_t receiveBufferSize = 16384;
    size_t statusLineLimit = 2048;
    int statusLineWaitMs = 6000;
    int minimumMinor = 2;  // oldest loader accepted: 1.<minimumMinor>
    const char* statusMark = "(tr)";
};

ClientSettings rebootToolSettings();
ClientSettings postCompileToolSettings();

}  // namespace kolbix
