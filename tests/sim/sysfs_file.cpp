/*
 * Wraps open, read, write and close into whole-file calls that report failure through their return
 * value and keep their descriptors out of child processes.
 */
#include "tests/sim/sysfs_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace kolbix::sim {

bool writeAttribute(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // No retry loop: sysfs takes each write() as a complete value, so a remainder sent separately
    // would be read as a new one.
    ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return n == ssize_t(text.size());
}

bool writeNewFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return n == ssize_t(text.size());
}

std::string readAttribute(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    ::close(fd);
    // Strips line ends from the tail alone; inner ones stay.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace kolbix::sim
