#pragma once
// How each of the two build tools talks to the loader. The protocol is the same; the tools differ
// in patience, buffer sizes, the oldest loader they accept and the texts of their messages.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolbix {

// The longest line of a status report about a file the loader can read, line feed included:
// the tools wait for a whole line in their receive buffer, and a line that does not fit fails
// the whole report. The kernel opens no path longer than PATH_MAX - 1 bytes; the "dir:" line
// carries all of it but the name (counted here all the same), the "file:" line no more than a
// name of NAME_MAX bytes.
constexpr size_t LONGEST_STATUS_LINE = sizeof("dir:") - 1 + (PATH_MAX - 1) + 1;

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
    size_t receiveBufferSize = 16384;  // at least LONGEST_STATUS_LINE
    size_t statusLineLimit = 2048;
    int statusLineWaitMs = 6000;
    int minimumMinor = 2;  // oldest loader accepted: 1.<minimumMinor>
    const char* statusMark = "(tr)";
};

ClientSettings rebootToolSettings();
ClientSettings postCompileToolSettings();

}  // namespace kolbix
