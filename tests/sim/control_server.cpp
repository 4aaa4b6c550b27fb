/*
 * Answers line-based commands from local clients on a Unix socket through a handler the caller
 * supplies. There is no loop here: the caller polls the descriptors from fds() and hands a ready
 * one to onReadable(), which accepts a client or reads from one. Bytes of an unfinished line wait
 * in that client's pending string until a later read brings the newline.
 */
#include "tests/sim/control_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kolbix::sim {
namespace {

constexpr size_t MAX_LINE = 4096;

// send() may take only part of the text, so the loop resumes at done. MSG_NOSIGNAL makes a
// vanished peer an error return instead of a SIGPIPE that ends the process.
void sendAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

}  // namespace

bool ControlServer::listen(const std::string& socketPath) {
    sockaddr_un addr = {};
    // The terminating zero must fit too: where sun_path has 108 bytes, 107 characters pass and 108
    // are refused.
    if (socketPath.size() >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // A socket file left at this path would make bind() fail.
    unlink(socketPath.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        close();
        return false;
    }
    path_ = socketPath;
    return true;
}

void ControlServer::close() {
    for (Client& c : clients_)
        ::close(c.fd);
    clients_.clear();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    if (!path_.empty())
        unlink(path_.c_str());
    path_.clear();
}

std::vector<int> ControlServer::fds() const {
    std::vector<int> out;
    if (listenFd_ >= 0)
        out.push_back(listenFd_);
    for (const Client& c : clients_)
        out.push_back(c.fd);
    return out;
}

void ControlServer::onReadable(int fd,
                               const std::function<std::string(const std::string&)>& handler) {
    if (fd == listenFd_) {
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            clients_.push_back({client, {}});
        return;
    }
    for (size_t i = 0; i < clients_.size(); ++i) {
        if (clients_[i].fd != fd)
            continue;
        char buf[1024];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is end of stream, negative an error; both drop the client. The erase shifts the later
        // clients, so the loop must not go on.
        if (n <= 0) {
            ::close(fd);
            clients_.erase(clients_.begin() + long(i));
            return;
        }
        std::string& pending = clients_[i].pending;
        pending.append(buf, size_t(n));
        size_t eol;
        // One read can carry several commands: "a\r\nb\nc" calls the handler with "a" and "b" and
        // leaves "c" pending.
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            sendAll(fd, handler(line) + "\n");
        }
        if (pending.size() > MAX_LINE) {
            sendAll(fd, "error line too long\n");
            pending.clear();
        }
        return;
    }
}

}  // namespace kolbix::sim
