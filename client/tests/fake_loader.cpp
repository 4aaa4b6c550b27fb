/*
 * Plays the loader's side of the line protocol from a single FakeLoaderState, so tests can run the
 * tools without a real loader. The server's thread runs converse for one connection at a time:
 * banner first, then one answer per request line until a read or send fails. The state carries
 * over from one connection to the next. mutex_ guards it, because the test's thread copies it
 * through snapshot while the server's thread changes it.
 */
#include "client/tests/fake_loader.h"

#include <cstdio>

namespace kolbix::testing {

namespace {
bool beginsWith(const std::string& text, const char* word) {
    return text.rfind(word, 0) == 0;
}
}  // namespace

FakeLoader::FakeLoader(FakeLoaderState initial, int boundFd)
    : state_(std::move(initial)), server_([this](FakeConnection& c) { converse(c); }, boundFd) {}

FakeLoaderState FakeLoader::snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void FakeLoader::converse(FakeConnection& connection) {
    std::string banner;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        banner = state_.banner;
    }
    // Sent from a copy outside the lock, so a peer that is slow to read cannot hold up snapshot().
    connection.send(banner);
    // Kept per connection: a "dir:" sent on one connection does not count for a "file:" on the
    // next.
    std::string pendingDir;
    bool havePendingDir = false;
    std::string line;
    while (connection.readLine(&line)) {
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the answer goes out, so a client that has its answer finds the line
            // in a later snapshot.
            state_.lines.push_back(line);
            answer = reply(line, &pendingDir, &havePendingDir);
        }
        if (!connection.send(answer))
            return;
    }
}

std::string FakeLoader::reply(const std::string& line, std::string* pendingDir,
                              bool* havePendingDir) {
    if (beginsWith(line, "dir:")) {
        *pendingDir = line.substr(4);
        *havePendingDir = true;
        return "Ok\r\n";
    }
    if (beginsWith(line, "file:")) {
        if (!*havePendingDir)
            return "Err, dir must precede file\r\n";
        // Both names change together here, so a "dir:" alone never shows in a status report.
        state_.file = line.substr(5);
        state_.dir = *pendingDir;
        *havePendingDir = false;
        state_.readable = state_.fileCommandFindsFile ? 1 : 0;
        return state_.readable ? "Ok\r\n" : "Ok, file unreadable\r\n";
    }
    if (beginsWith(line, "comment:"))
        return "Ok\r\n";
    if (beginsWith(line, "auto:off")) {
        if (state_.state != 0)
            return "Err, not idle\r\n";
        state_.autoMode = 0;
        return "Ok\r\n";
    }
    if (beginsWith(line, "auto:on")) {
        if (!state_.autoOnReply.empty())
            return state_.autoOnReply;
        // Tested before the idle check, so repeating "auto:on" in a busy state still gets Ok.
        if (state_.autoMode)
            return "Ok\r\n";
        if (state_.state != 0)
            return "Err, not idle\r\n";
        if (!state_.readable)
            return "Err, file not readable\r\n";
        state_.autoMode = 1;
        return "Ok\r\n";
    }
    if (beginsWith(line, "status"))
        return statusReport();
    return "Err, unknown command\r\n";
}

std::string FakeLoader::statusReport() {
    // Runs with mutex_ held by the caller. A beforeStatus hook must work on the state it is given,
    // since snapshot() would lock the same mutex again.
    state_.statusReads += 1;
    if (state_.beforeStatus)
        state_.beforeStatus(state_);
    char numbers[512];
    std::snprintf(numbers, sizeof numbers,
                  "readable:%d\nauto:%d\nonline:%d\nonline_count:%u\noffline_count:%u\n"
                  "state:%d\ncode_size:%d\nEOT\n",
                  state_.readable, state_.autoMode, state_.online, state_.onlineCount,
                  state_.offlineCount, state_.state, 32256);
    return "dir:" + state_.dir + "\nfile:" + state_.file + "\n" + numbers;
}

}  // namespace kolbix::testing
