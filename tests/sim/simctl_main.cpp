// kolbix_simctl DIR COMMAND [ARGS...]: sends one command to the simulator whose state folder
// is DIR and prints its reply. Exit status 0 for an "ok" reply, 1 otherwise.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Limits the wait for each byte in readLine, not for the whole reply.
constexpr int REPLY_TIMEOUT_MS = 10000;

int connectTo(const std::string& path) {
    sockaddr_un addr = {};
    // The path must leave room for its terminating zero, which the memcpy below copies too.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Appends to *line up to the newline, which is dropped. A timeout, an error or a connection closed
// before the newline gives false, even if part of the reply has arrived.
bool readLine(int fd, std::string* line) {
    char c;
    while (true) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, REPLY_TIMEOUT_MS) <= 0)
            return false;
        if (recv(fd, &c, 1, 0) != 1)
            return false;
        if (c == '\n')
            return true;
        *line += c;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kolbix_simctl DIR COMMAND [ARGS...]\n");
        return 2;
    }
    std::string command = argv[2];
    for (int i = 3; i < argc; ++i)
        command += std::string(" ") + argv[i];
    // The newline ends a command on the socket, so one inside an argument would split it in two.
    if (command.find('\n') != std::string::npos) {
        std::fprintf(stderr, "kolbix_simctl: a command is one line\n");
        return 2;
    }
    std::string socketPath = std::string(argv[1]) + "/control.sock";
    int fd = connectTo(socketPath);
    if (fd < 0) {
        std::fprintf(stderr, "kolbix_simctl: cannot connect to %s\n", socketPath.c_str());
        return 1;
    }
    command += '\n';
    std::string reply;
    // MSG_NOSIGNAL turns a vanished simulator into a failed send instead of a fatal SIGPIPE. A
    // partial send counts as failure too.
    bool ok = send(fd, command.data(), command.size(), MSG_NOSIGNAL) == ssize_t(command.size()) &&
              readLine(fd, &reply);
    close(fd);
    if (!ok) {
        std::fprintf(stderr, "kolbix_simctl: no reply from %s\n", socketPath.c_str());
        return 1;
    }
    std::printf("%s\n", reply.c_str());
    // Just the first two characters decide; status 2 is kept for usage errors.
    return reply.compare(0, 2, "ok") == 0 ? 0 : 1;
}
