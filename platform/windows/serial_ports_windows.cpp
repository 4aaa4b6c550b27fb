#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/wide_path.h"
#include "platform/serial_ports.h"
#include "platform/windows/handle_fd.h"
#include "platform/windows/port_records.h"
#include "platform/windows/serial_port_search.h"

namespace kolbix::platform {

namespace {

// The configuration block as the system hands it over, with room for what a driver adds.
static_assert(sizeof(COMMCONFIG) <= sizeof(SerialSettings::bytes),
              "COMMCONFIG must fit SerialSettings");

int errnoForOpen(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EBUSY;  // another program holds the port
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        default:
            return EIO;
    }
}

bool readConfig(HANDLE port, COMMCONFIG* config) {
    DWORD size = sizeof *config;
    std::memset(config, 0, sizeof *config);
    config->dwSize = sizeof *config;
    return GetCommConfig(port, config, &size) != 0;
}

}  // namespace

std::vector<SerialPortInfo> findSerialPorts(uint16_t vendorId,
                                            const std::vector<uint16_t>& productIds) {
    return searchSerialPorts(systemPortRecords(), vendorId, productIds);
}

int openSerialExclusive(const std::string& path, SerialSettings* found) {
    const std::wstring wide = kolbix::widePath(path);
    HANDLE port = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        errno = errnoForOpen(GetLastError());
        return -1;
    }
    COMMCONFIG config;
    if (!readConfig(port, &config)) {
        CloseHandle(port);
        errno = EIO;
        return -1;
    }
    std::memcpy(found->bytes, &config, sizeof config);
    return fdOfHandle(port);
}

bool setSerialBaudRate(int fd, unsigned baud) {
    HANDLE port = handleOfFd(fd);
    COMMCONFIG config;
    if (port == INVALID_HANDLE_VALUE || !readConfig(port, &config)) {
        errno = EBADF;
        return false;
    }
    // The whole block goes back as it was read, but for the rate.
    config.dcb.BaudRate = baud;
    if (!SetCommConfig(port, &config, config.dwSize)) {
        errno = EIO;
        return false;
    }
    return true;
}

bool restoreSerialSettings(int fd, const SerialSettings& settings) {
    HANDLE port = handleOfFd(fd);
    if (port == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    COMMCONFIG config;
    std::memcpy(&config, settings.bytes, sizeof config);
    if (!SetCommConfig(port, &config, config.dwSize)) {
        errno = EIO;
        return false;
    }
    return true;
}

void closeSerialExclusive(int fd) {
    if (fd >= 0)
        CloseHandle(handleOfFd(fd));
}

}  // namespace kolbix::platform
