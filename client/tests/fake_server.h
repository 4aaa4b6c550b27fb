#pragma once
// A scripted TCP peer on the loopback for the tools' tests: it plays the loader's side of
// conversations that a real loader cannot easily produce (silence, slow or broken banners,
// cut-off reports). Each accepted connection runs the conversation on the server's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolbix::testing {

class FakeConnection {
  public:
    explicit FakeConnection(int fd) : fd_(fd) {}
    ~FakeConnection();
    FakeConnection(const FakeConnection&) = delete;
    FakeConnection& operator=(const FakeConnection&) = delete;

    bool send(const std::string& bytes);
    // One line without its line feed (a carriage return stays). False when the peer closed or
    // nothing came within waitMs.
    bool readLine(std::string* line, int waitMs = 5000);
    void pause(int ms);
    void close();

  private:
    int fd_;
    std::string pending_;
};

using Conversation = std::function<void(FakeConnection& connection)>;

class FakeServer {
  public:
    // Listens on boundFd when given (a socket already bound to the loopback), else on a fresh
    // port of the system's choice.
    explicit FakeServer(Conversation conversation, int boundFd = -1);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    uint16_t port() const { return port_; }
    int acceptedCount() const { return accepted_.load(); }
    void stop();
    // Replies go out at once instead of waiting for the peer's acknowledgement of the last one.
    void setNoDelay(bool on) { noDelay_ = on; }

  private:
    void serve();

    Conversation conversation_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<bool> noDelay_{false};
    std::thread thread_;
};

// A loopback port that refuses connections for as long as this object lives: bound, never
// listening, so nothing else can take it meanwhile.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }
    // Hands the bound socket over (to a FakeServer that starts listening on it).
    int release();

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace kolbix::testing
