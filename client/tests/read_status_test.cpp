#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/loader_client.h"
#include "client/tests/fake_server.h"

namespace kolbix {
namespace {

using testing::FakeConnection;
using testing::FakeServer;

const char FULL_REPORT[] =
    "dir:/home/user/build/\nfile:blink.hex\nreadable:1\nauto:0\nonline:0\n"
    "online_count:3\noffline_count:2\nstate:0\ncode_size:32256\nEOT\n";

// Answers the one status request with the given bytes, then closes or stays silent.
struct StatusPeer {
    explicit StatusPeer(std::string bytes, bool close = true)
        : reply(std::move(bytes)), closeAfter(close) {}
    std::string reply;
    bool closeAfter;
    // Filled on the server's thread without a lock, so a test may read it only after server.stop()
    // has joined that thread.
    std::vector<std::string> requests;

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // server and must not be moved meanwhile.
    testing::Conversation conversation() {
        return [this](FakeConnection& c) {
            c.send("Kolbix Loader 1.24\r\n");
            std::string line;
            if (!c.readLine(&line))
                return;
            requests.push_back(line);
            c.send(reply);
            if (closeAfter) {
                c.close();
                return;
            }
            // Holds the connection open without answering until the client closes it or sends
            // nothing for 3 seconds.
            while (c.readLine(&line, 3000)) {
            }
        };
    }
};

TEST(ReadStatus, ReadsTheWholeReportIntoTheStatus) {
    StatusPeer peer{FULL_REPORT};
    FakeServer server(peer.conversation());
    ClientSettings settings = postCompileToolSettings();
    settings.ports = {server.port()};
    LoaderClient client(settings);
    ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
    ASSERT_TRUE(read_status(&client));
    server.stop();
    // Exactly one line arrived, so connecting sends no request of its own.
    EXPECT_EQ(peer.requests, std::vector<std::string>{"status"});
    const LoaderStatus& s = client.loader_status;
    EXPECT_EQ(s.readable, 1);
    EXPECT_EQ(s.auto_mode, 0);
    EXPECT_EQ(s.online, 0);
    EXPECT_EQ(s.online_count, 3u);
    EXPECT_EQ(s.offline_count, 2u);
    EXPECT_EQ(s.state, 0);
}

// The longest name of a file: NAME_MAX on Linux, a path component's limit on Windows.
constexpr size_t LONGEST_NAME = 255;

// A file at the longest path the system opens: its "dir:" line must fit the receive buffer of
// either tool, or the whole report fails.
TEST(ReadStatus, HoldsTheLongestStatusLineOfAReadableFile) {
    const std::string dir = "/" + std::string(LONGEST_STATUS_LINE - 7, 'd') + "/";
    const std::string report = "dir:" + dir + "\nfile:" + std::string(LONGEST_NAME, 'n') +
                               "\nreadable:1\nauto:1\nstate:0\nEOT\n";
    ASSERT_EQ(report.find('\n'), LONGEST_STATUS_LINE - 1);
    for (ClientSettings settings : {postCompileToolSettings(), rebootToolSettings()}) {
        StatusPeer peer{report};
        FakeServer server(peer.conversation());
        settings.ports = {server.port()};
        LoaderClient client(settings);
        ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
        EXPECT_TRUE(read_status(&client)) << settings.statusMark;
        EXPECT_EQ(client.loader_status.readable, 1) << settings.statusMark;
        EXPECT_EQ(client.loader_status.auto_mode, 1) << settings.statusMark;
    }
}

TEST(ReadStatus, AcceptsOtherSeparatorsAndCarriageReturnsAndKeepsFieldsItDoesNotSee) {
    StatusPeer peer{"readable=1\r\nauto 1\r\nstate:4\r\nEOT\r\n"};
    FakeServer server(peer.conversation());
    ClientSettings settings = rebootToolSettings();
    settings.ports = {server.port()};
    LoaderClient client(settings);
    // The report below has no online_count line, so 41 survives only if neither connecting nor
    // reading resets the status.
    client.loader_status.online_count = 41;
    ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
    ASSERT_TRUE(read_status(&client));
    EXPECT_EQ(client.loader_status.readable, 1);
    EXPECT_EQ(client.loader_status.auto_mode, 1);
    EXPECT_EQ(client.loader_status.state, 4);
    EXPECT_EQ(client.loader_status.online_count, 41u);
}

TEST(ReadStatus, FailsOnAReportThatStopsShortOfItsEnd) {
    // sizeof also counts the terminating zero, so 5 removes the four bytes of "EOT\n" and that
    // zero. The cut report still ends in a complete code_size line.
    std::string cut(FULL_REPORT, sizeof FULL_REPORT - 5);  // without "EOT\n"
    struct Case {
        const char* name;
        std::string reply;
        bool closeAfter;
    };
    // Every reply lacks a usable end: the first three never complete an EOT line, and the last has
    // one only behind a line of 20000 characters that does not fit the buffer.
    const Case cases[] = {
        {"closed mid-report", cut, true},
        {"closed mid-line", cut + "EO", true},
        {"silent after a part", cut, false},
        {"line longer than the buffer", std::string(20000, 'd') + "\nEOT\n", false},
    };
    for (const Case& c : cases) {
        StatusPeer peer{c.reply, c.closeAfter};
        FakeServer server(peer.conversation());
        ClientSettings settings = rebootToolSettings();
        settings.ports = {server.port()};
        // Well below the 3 seconds for which a silent peer keeps the connection open, so the
        // client's own wait runs out before the peer closes.
        settings.statusLineWaitMs = 300;
        LoaderClient client(settings);
        ASSERT_EQ(connect_loader(&client), ConnectResult::Found) << c.name;
        EXPECT_FALSE(read_status(&client)) << c.name;
    }
}

TEST(ReadStatus, KeepsOnlyTheLimitOfALongLineAndReadsOn) {
    // A directory name far beyond the kept length must not cost the rest of the report.
    StatusPeer peer{"dir:" + std::string(3000, 'd') + "\nreadable:1\nEOT\n"};
    FakeServer server(peer.conversation());
    ClientSettings settings = rebootToolSettings();
    settings.ports = {server.port()};
    LoaderClient client(settings);
    ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
    ASSERT_TRUE(read_status(&client));
    // This field comes after the 3000-character line, so it arrives only if the excess was skipped
    // up to the line feed.
    EXPECT_EQ(client.loader_status.readable, 1);
}

}  // namespace
}  // namespace kolbix
