/*
 * Runs the simulator as a child process and lets a test drive it and watch it. start() forks and
 * waits for a ready file in the state folder; from then on control() sends commands over a socket,
 * while events() and the functions built on it read the log file again at each call. The waitFor
 * functions for device nodes look through sysfs for the serial number that start() read, so they
 * need a successful start() first. Nearly all waiting goes through waitUntil(), and stop() ends
 * and reaps the child.
 */
#include "tests/device/sim_board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kolbix::devicetest {

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string firstLine(const std::string& path) {
    std::string line;
    std::ifstream in(path);
    std::getline(in, line);
    return line;
}

std::string simulatorPath() {
    const char* path = std::getenv("KOLBIX_SIM");
    return path != nullptr ? path : "kolbix_sim";
}

// Class entries in sysfs reach their device through symbolic links. Walking up the parents works
// only on the resolved path, so the links are followed here; a missing path gives "".
std::string canonical(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? std::string() : resolved.string();
}

// The USB serial number of the USB device above a sysfs device directory.
std::string usbSerialAbove(std::string dir) {
    // Climbs one directory at a time until one holds idVendor, which a USB device has and its
    // interfaces do not: from .../1-1/1-1:1.0 the walk stops at .../1-1. At "/" the length is 1
    // and the loop ends.
    while (dir.size() > 1) {
        if (std::filesystem::exists(dir + "/idVendor")) {
            return firstLine(dir + "/serial");
        }
        dir = std::filesystem::path(dir).parent_path().string();
    }
    return std::string();
}

std::string findNode(const std::string& classDir, const std::string& prefix,
                     const std::string& serial) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(classDir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string device = canonical(entry.path().string() + "/device");
        // An entry without a device link gives an empty path and is skipped. The /dev check comes
        // last because the sysfs entry can exist before its node does.
        if (!device.empty() && usbSerialAbove(device) == serial &&
            std::filesystem::exists("/dev/" + name)) {
            return "/dev/" + name;
        }
    }
    return std::string();
}

}  // namespace

bool waitUntil(int timeoutMs, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The condition is tested before the clock, so it is tried at least once even with a
        // timeout of 0, and once more after the last sleep.
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool nodeGone(const std::string& node) {
    return ::access(node.c_str(), F_OK) != 0;
}

std::string waitForHotplug(platform::HotplugMonitor& monitor, bool added, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{monitor.fd(), POLLIN, 0};
        // Waits in slices of at most 500 ms so the deadline is looked at again even when nothing
        // arrives. The last slice can therefore run past timeoutMs by up to half a second.
        if (::poll(&p, 1, 500) <= 0) {
            continue;
        }
        platform::HotplugEvent event;
        // One wake-up can stand for several events, so they are read until a match or until none
        // is left. Events after the match stay with the monitor for the next call.
        while (monitor.nextEvent(&event)) {
            if (event.added == added && event.nodePath.rfind("/dev/hidraw", 0) == 0) {
                return event.nodePath;
            }
        }
    }
    return std::string();
}

SimBoard::~SimBoard() {
    stop();
}

bool SimBoard::start(const std::string& name, const std::vector<std::string>& args,
                     std::string* error) {
    dir_ = "/tmp/sim-" + name;
    // A ready file or log left by an earlier run under the same name would be taken for this
    // run's, so the folder is emptied before the fork.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::vector<std::string> argv{simulatorPath(), "--dir", dir_, "--name", name};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        int out = ::open((dir_ + "/sim.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // execv wants a null-terminated array of char pointers. These point into the strings of
        // argv, which must stay unchanged until the call.
        std::vector<char*> raw;
        for (std::string& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    // The wait ends on the ready file or as soon as waitpid reports anything but a running child,
    // so an early exit does not cost the full 20 seconds. The file is then checked again to tell
    // the two cases apart.
    const bool ready = pid_ > 0 &&
                       waitUntil(20000,
                                 [&] {
                                     return std::filesystem::exists(dir_ + "/ready") ||
                                            ::waitpid(pid_, nullptr, WNOHANG) != 0;
                                 }) &&
                       std::filesystem::exists(dir_ + "/ready");
    if (!ready) {
        *error = "kolbix_sim did not start: " + readWhole(dir_ + "/sim.out");
        stop();
        return false;
    }
    serial_ = firstLine(dir_ + "/serial");
    return true;
}

void SimBoard::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // SIGTERM gives the simulator ten seconds to take its gadgets down before SIGKILL. Both ways
    // reap the child, and pid_ then becomes -1, so a second stop() or the destructor does nothing.
    if (!waitUntil(10000, [&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

std::string SimBoard::control(const std::string& command) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/control.sock";
    // The address starts zeroed and the last byte is not written, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return "error cannot connect";
    }
    const std::string line = command + "\n";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply;
    char c;
    pollfd p{fd, POLLIN, 0};
    // Reads byte by byte up to the newline, which is left out of the reply. The 10 second limit
    // applies to each byte; on a timeout or a closed socket the reply holds what came so far.
    while (::poll(&p, 1, 10000) > 0 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') {
        reply += c;
    }
    ::close(fd);
    return reply;
}

std::vector<std::string> SimBoard::events() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ + "/events.jsonl");
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

size_t SimBoard::countEvents(std::initializer_list<const char*> texts) const {
    size_t count = 0;
    for (const std::string& line : events()) {
        bool all = true;
        for (const char* text : texts) {
            // The texts may stand in any order within the line, but all must be in the same line.
            // An empty list matches every line.
            all = all && line.find(text) != std::string::npos;
        }
        count += all ? 1 : 0;
    }
    return count;
}

bool SimBoard::waitForEvent(std::initializer_list<const char*> texts, int timeoutMs) const {
    return waitUntil(timeoutMs, [&] { return countEvents(texts) > 0; });
}

std::string SimBoard::waitForHidraw(int timeoutMs) const {
    std::string node;
    // The lambda stores each attempt in node, so after a timeout node holds the "" of the last
    // failed search.
    waitUntil(timeoutMs,
              [&] { return !(node = findNode("/sys/class/hidraw", "hidraw", serial_)).empty(); });
    return node;
}

std::string SimBoard::waitForTty(int timeoutMs) const {
    std::string node;
    waitUntil(timeoutMs,
              [&] { return !(node = findNode("/sys/class/tty", "ttyACM", serial_)).empty(); });
    return node;
}

std::string SimBoard::waitForDisk(int timeoutMs) const {
    std::string node;
    waitUntil(timeoutMs,
              [&] { return !(node = findNode("/sys/class/block", "sd", serial_)).empty(); });
    return node;
}

}  // namespace kolbix::devicetest
