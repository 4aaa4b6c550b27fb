#pragma once
// I/O on one open hidraw node. Failures return -1 and leave errno as the kernel set it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hid_enumeration.h"

namespace kolbix::platform {

// Opens read-write; O_NONBLOCK when nonBlocking (reads of the gateway). Returns the fd or -1.
int openHidNode(const std::string& nodePath, bool nonBlocking);

// Opens the node of a device that enumerateHidDevices listed, as openHidNode does, and makes
// sure on the open descriptor that it is still that device: the one listed may have left
// since, and another may have taken its hidraw number. When it is not (or it has gone), the
// descriptor is closed again and -1 returned with errno ENODEV.
int openListedHidDevice(const HidDeviceInfo& device, bool nonBlocking);

// Writes one output report; report[0] is the report id. Returns the bytes written or -1.
ssize_t writeHidReport(int fd, const uint8_t* report, size_t length);

// True while the device behind fd is still connected (HIDIOCGRAWINFO succeeds; after an
// unplug it fails with ENODEV). False for fd -1.
bool hidNodePresent(int fd);

// Sends a feature report (report[0] is the report id). Returns 0 or -1.
int sendHidFeatureReport(int fd, const uint8_t* report, size_t length);

// One input report into buffer; on a non-blocking fd -1 with EAGAIN when none is waiting.
ssize_t readHidReport(int fd, uint8_t* buffer, size_t capacity);

// flock(LOCK_EX | LOCK_NB) on the node: 0, or -1 with EWOULDBLOCK when another open file of
// the node holds the lock. Closing the descriptor releases it.
int lockHidNode(int fd);

void closeHidNode(int fd);

}  // namespace kolbix::platform
