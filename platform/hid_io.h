#pragma once
// I/O on one open hidraw node. Failures return -1 and leave errno as the kernel set it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kolbix::platform {

// Opens read-write; O_NONBLOCK when nonBlocking (reads of the gateway). Returns the fd or -1.
int openHidNode(const std::string& nodePath, bool nonBlocking);

// Writes one output report; report[0] is the report id. Returns the bytes written or -1.
ssize_t writeHidReport(int fd, const uint8_t* report, size_t length);

// True while the device behind fd is still connected (HIDIOCGRAWINFO succeeds; after an
// unplug it fails with ENODEV). False for fd -1.
bool hidNodePresent(int fd);

// Sends a feature report (report[0] is the report id). Returns 0 or -1.
int sendHidFeatureReport(int fd, const uint8_t* report, size_t length);

// One input report into buffer; on a non-blocking fd -1 with EAGAIN when none is waiting.
ssize_t readHidReport(int fd, uint8_t* buffer, size_t capacity);

void closeHidNode(int fd);

}  // namespace kolbix::platform
