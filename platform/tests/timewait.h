#pragma once
// Waiting for a closed client's end of a loopback connection to become a timewait socket, the
// form in which the kernel keeps it once its FIN is acknowledged: a moment after the close, or
// after a retransmission 200 ms on. Until then the end is an orphan that still has its owner.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace kolbix {

// Whether the end at 127.0.0.1:`from` of the connection to 127.0.0.1:`to` is a timewait socket
// (state column 05, FIN_WAIT2, with timer 3 in /proc/net/tcp). An IPv6 end that reached
// 127.0.0.1 by its mapped address is listed in /proc/net/tcp6.
inline bool isTimewaitSocket(uint16_t from, uint16_t to, bool ipv6 = false) {
    const char* address = ipv6 ? "0000000000000000FFFF00000100007F" : "0100007F";
    char ends[96];
    std::snprintf(ends, sizeof ends, "%s:%04X %s:%04X ", address, from, address, to);
    std::ifstream table(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        size_t at = line.find(ends);
        if (at != std::string::npos)
            return line.compare(at + std::strlen(ends), 2, "05") == 0 &&
                   line.find(" 03:", at) != std::string::npos;
    }
    return false;
}

// True once it is, false after 2 s.
inline bool waitForTimewait(uint16_t from, uint16_t to, bool ipv6 = false) {
    for (int wait = 0; wait < 200; ++wait) {
        if (isTimewaitSocket(from, to, ipv6))
            return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace kolbix
