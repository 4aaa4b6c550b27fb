#pragma once
// A stand-in for the loader's remote control that follows its command table closely enough for
// whole runs of the tools: banner, dir/file/comment/auto/status with the loader's replies, and
// a record of every request line.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/tests/fake_server.h"

namespace kolbix::testing {

struct FakeLoaderState {
    std::string banner = "Kolbix Loader 1.24\r\n";
    bool fileCommandFindsFile = true;  // what "file:" leaves in readable
    std::string autoOnReply;           // replaces the reply to "auto:on" when not empty
    std::string dir;
    std::string file;
    int readable = 1;
    int autoMode = 0;
    int online = 0;
    int state = 0;
    uint32_t onlineCount = 0;
    uint32_t offlineCount = 0;
    int statusReads = 0;
    std::vector<std::string> lines;  // every request line, as received
    // Runs before each status report is written, with statusReads already counted: lets a test
    // bring a board online after so many reads.
    std::function<void(FakeLoaderState& state)> beforeStatus;
};

class FakeLoader {
  public:
    explicit FakeLoader(FakeLoaderState initial = {}, int boundFd = -1);
    uint16_t port() const { return server_.port(); }
    int acceptedCount() const { return server_.acceptedCount(); }
    FakeLoaderState snapshot();
    void stop() { server_.stop(); }
    void setNoDelay(bool on) { server_.setNoDelay(on); }

  private:
    void converse(FakeConnection& connection);
    std::string reply(const std::string& line, std::string* pendingDir, bool* havePendingDir);
    std::string statusReport();

    std::mutex mutex_;
    FakeLoaderState state_;
    FakeServer server_;  // last: its thread must not start before the state exists
};

}  // namespace kolbix::testing
