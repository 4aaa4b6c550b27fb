#pragma once
// The board's control channel: a Unix stream socket taking one command per line and giving
// one reply line ("ok ..." or "error ...") per command.
#include <functional>
#include <string>
#include <vector>

namespace kolbix::sim {

class ControlServer {
  public:
    bool listen(const std::string& socketPath);
    void close();
    // Descriptors to poll for reading.
    std::vector<int> fds() const;
    // Serves whatever fd has: accepts, or reads lines and answers them through handler.
    void onReadable(int fd, const std::function<std::string(const std::string&)>& handler);

  private:
    struct Client {
        int fd;
        std::string pending;
    };
    int listenFd_ = -1;
    std::string path_;
    std::vector<Client> clients_;
};

}  // namespace kolbix::sim
