// kolbix_sim: presents one simulated Kolbix board on a UDC of the USB gadget stack.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/board.h"
#include "tests/sim/control_server.h"
#include "tests/sim/sysfs_file.h"

namespace {

using namespace kolbix::sim;

// Read and write end of a pipe that turns a stop signal into something poll() can wait for.
int stopPipe[2] = {-1, -1};

// Does nothing but write(), which is allowed inside a signal handler; the actual shutdown happens
// in serve() once it sees the byte.
void onStopSignal(int) {
    char c = 1;
    ssize_t unused = write(stopPipe[1], &c, 1);
    (void)unused;
}

void usage() {
    std::fprintf(
        stderr,
        "usage: kolbix_sim --dir DIR --model 25..33 [--name NAME] [--udc UDC]\n"
        "  [--version 101] [--variant normal|wrong-usage-page|"
        "usage-34|two-values|other-value-usage|product-0483]\n"
        "  [--program 0x0483|0x0487|0x0482|0x0484|0x0485|0x0486|0x0488|none] [--serial S]\n"
        "  [--start bootloader|program|unplugged] [--keep] [--fault SETTING]...\n"
        "  [--program-delay MS] [--enter-delay MS] [--updater-delay MS] "
        "[--writer-delay MS]\n"
        "  [--banner on|off]\n");
}

// Base 0 lets the text choose its notation: 0x0483 is hex, 101 is decimal, and a leading 0 means
// octal. On failure *out keeps its old value. errno is cleared first because strtol sets it on
// overflow but never resets it.
bool parseUnsigned(const char* text, long max, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 0);
    if (errno || *end != '\0' || v < 0 || v > max)
        return false;
    *out = v;
    return true;
}

// Numeric options test their value inside the else-if condition, so a bad number falls through to
// the last else and is refused like an unknown option. A repeated option overwrites the earlier
// value, except --fault, which accumulates.
bool parseArgs(int argc, char** argv, BoardConfig* c, std::vector<std::string>* faults) {
    long v = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep") {
            c->keepMemories = true;
            continue;
        }
        // Every option from here on takes a value, so this check must come before argv is
        // advanced.
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (a == "--dir") {
            c->dir = value;
        } else if (a == "--name") {
            c->name = value;
        } else if (a == "--udc") {
            c->udc = value;
        } else if (a == "--model" && parseUnsigned(value, 255, &v)) {
            // The limit of 255 is just a sanity bound; the lookup decides which models exist and
            // gives null for the rest.
            c->model = findBootloaderModel(uint32_t(v));
            if (!c->model)
                return false;
        } else if (a == "--version" && parseUnsigned(value, 9999, &v)) {
            c->version = int(v);
        } else if (a == "--variant") {
            if (!parseDescriptorVariant(value, &c->variant))
                return false;
        } else if (a == "--program") {
            if (std::string(value) == "none") {
                c->programProduct = 0;
            } else if (parseUnsigned(value, 0xFFFF, &v) &&
                       (v == 0x0483 || v == 0x0487 || v == 0x0482 || v == 0x0484 || v == 0x0485 ||
                        v == 0x0486 || v == 0x0488)) {
                c->programProduct = uint16_t(v);
            } else {
                return false;
            }
        } else if (a == "--serial") {
            c->serial = value;
        } else if (a == "--start") {
            c->startIn = value;
            if (c->startIn != "bootloader" && c->startIn != "program" &&
                c->startIn != "unplugged") {
                return false;
            }
        } else if (a == "--fault") {
            // Kept as text here and applied in main, which can then print why a setting was
            // refused.
            faults->push_back(value);
        } else if (a == "--program-delay" && parseUnsigned(value, 600000, &v)) {
            c->programDelayMs = uint32_t(v);
        } else if (a == "--enter-delay" && parseUnsigned(value, 600000, &v)) {
            c->enterDelayMs = uint32_t(v);
        } else if (a == "--updater-delay" && parseUnsigned(value, 600000, &v)) {
            c->updaterDelayMs = uint32_t(v);
        } else if (a == "--writer-delay" && parseUnsigned(value, 600000, &v)) {
            c->writerDelayMs = uint32_t(v);
        } else if (a == "--banner" && (std::string(value) == "on" || std::string(value) == "off")) {
            c->banner = std::string(value) == "on";
        } else {
            return false;
        }
    }
    return !c->dir.empty() && c->model != nullptr;
}

// Holds a lock per UDC for the life of the process, so that simulators started side by side
// never share one. Returns the fd of the lock, or -1.
int claimUdc(const std::string& udc) {
    // The result is ignored because the folder usually exists already; if it could not be created,
    // the open below fails.
    mkdir("/run/kolbix-sim", 0755);
    int fd = open(("/run/kolbix-sim/" + udc + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // LOCK_NB makes a UDC held by another simulator fail at once instead of blocking. The kernel
    // drops the lock when the process ends, even after a crash, so a leftover lock file does no
    // harm.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Tries dummy_udc.0 to dummy_udc.15, skipping those absent from sysfs, and keeps the first one it
// can lock. The name is stored only on success, so an empty name in main still means that none was
// found.
int claimFreeUdc(std::string* udc) {
    for (int i = 0; i < 16; ++i) {
        std::string name = "dummy_udc." + std::to_string(i);
        if (access(("/sys/class/udc/" + name).c_str(), F_OK) != 0)
            continue;
        int fd = claimUdc(name);
        if (fd >= 0) {
            *udc = name;
            return fd;
        }
    }
    return -1;
}

// Single-threaded event loop: board endpoints, control clients, the stop pipe and the board's
// timer are all served here. Returns 0 after a stop signal or a quit request, 1 when poll fails.
int serve(Board& board, ControlServer& control) {
    bool stopping = false;
    while (!stopping && !board.quitRequested()) {
        // The list is rebuilt each round, so descriptors opened or closed by a handler are taken
        // into account. Its order matters: with two board descriptors and one control descriptor,
        // indexes 0 and 1 go to the board, 2 to the control server and 3 is the stop pipe.
        std::vector<int> fds = board.pollFds();
        size_t boardCount = fds.size();
        for (int fd : control.fds())
            fds.push_back(fd);
        fds.push_back(stopPipe[0]);
        std::vector<pollfd> p;
        for (int fd : fds)
            p.push_back({fd, POLLIN, 0});
        int n = poll(p.data(), p.size(), board.msUntilTimer());
        // An interrupted poll is no error: the loop below is skipped because n is negative, and
        // the next round finds the byte the signal handler wrote.
        if (n < 0 && errno != EINTR)
            return 1;
        for (size_t i = 0; n > 0 && i < p.size(); ++i) {
            // poll reports hang-ups and errors without being asked; they are passed on as readable
            // so that the handler gets to notice them.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (p[i].fd == stopPipe[0]) {
                stopping = true;
            } else if (i < boardCount) {
                board.onReadable(p[i].fd);
            } else {
                control.onReadable(p[i].fd,
                                   [&](const std::string& line) { return board.control(line); });
            }
        }
        // Runs every round, not just after a timeout, so steady traffic cannot hold back a due
        // timer.
        board.onTimer();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BoardConfig config;
    std::vector<std::string> faults;
    if (!parseArgs(argc, argv, &config, &faults)) {
        usage();
        return 2;
    }
    // The report count is 0 at this point, so "--fault stall 3" means the third report after
    // start.
    for (const std::string& f : faults) {
        std::string problem = applyFault(config.faults, f, 0);
        if (!problem.empty()) {
            std::fprintf(stderr, "kolbix_sim: --fault %s: %s\n", f.c_str(), problem.c_str());
            return 2;
        }
    }
    int udcLock = config.udc.empty() ? claimFreeUdc(&config.udc) : claimUdc(config.udc);
    if (udcLock < 0) {
        std::fprintf(stderr, "kolbix_sim: no free UDC%s%s (load dummy_hcd num=4)\n",
                     config.udc.empty() ? "" : " ", config.udc.c_str());
        return 1;
    }
    if (config.serial.empty())
        config.serial = "KSIM" + config.name;
    // Must precede the handlers below, which would otherwise write to descriptor -1.
    if (pipe2(stopPipe, O_CLOEXEC) != 0)
        return 1;
    // Without this, writing to a control client that has already hung up would kill the simulator.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, onStopSignal);
    signal(SIGINT, onStopSignal);
    installEndpointWakeSignal();

    Board board(config);
    std::string error;
    ControlServer control;
    if (!board.start(&error)) {
        std::fprintf(stderr, "kolbix_sim: %s\n", error.c_str());
        board.stop();
        return 1;
    }
    if (!control.listen(config.dir + "/control.sock")) {
        std::fprintf(stderr, "kolbix_sim: cannot listen on %s/control.sock\n", config.dir.c_str());
        board.stop();
        return 1;
    }
    // Tells callers which UDC was taken, which they cannot know when it was picked automatically.
    writeNewFile(config.dir + "/udc", config.udc + "\n");
    writeNewFile(config.dir + "/serial", config.serial + "\n");
    // Written last: whoever waits for it may talk to the control socket at once.
    if (!writeNewFile(config.dir + "/ready", std::to_string(getpid()) + "\n")) {
        std::fprintf(stderr, "kolbix_sim: cannot write %s/ready\n", config.dir.c_str());
    }
    int rc = serve(board, control);
    control.close();
    board.stop();
    unlink((config.dir + "/ready").c_str());
    // Released after the board has stopped, so that another simulator cannot claim the UDC while
    // this one is still using it.
    close(udcLock);
    return rc;
}
