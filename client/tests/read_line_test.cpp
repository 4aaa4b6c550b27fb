/*
 * Exercises read_line on a local socket pair, where the test controls which bytes arrive, in what
 * pieces and when the stream closes. The cases cover line cutting, a full receive buffer, the
 * timeout and a closed peer. A result of 1 means a line was delivered and 0 means none was.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/loader_client.h"
#include "client/receive_buffer.h"

namespace kolbix {
namespace {

// Both ends of a local stream; the test writes on one and reads lines from the other.
class SocketPair {
  public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
    ~SocketPair() {
        closeWriter();
        ::close(fds_[0]);
    }
    int reader() const { return fds_[0]; }
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeWriter() {
        if (fds_[1] >= 0)
            ::close(fds_[1]);
        // Marks the end as closed, so the destructor does not close the descriptor a second time.
        fds_[1] = -1;
    }

  private:
    int fds_[2] = {-1, -1};
};

TEST(ReadLine, CutsLinesAndCarriageReturnsAsTheCallerAsked) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t limit;
        std::vector<std::string> lines;
    };
    // The limit counts one place more than the characters kept, as for a C string with its
    // terminator: limit 5 turns "abcdefgh" into "abcd". With "abc\rdefgh" the four kept characters
    // end in the carriage return, which is then dropped, leaving "abc".
    const Case cases[] = {
        {"reply with CR LF", "Ok\r\n", 256, {"Ok"}},
        {"two CRs keep one", "Ok\r\r\n", 256, {"Ok\r"}},
        {"bare LF", "Ok\n", 256, {"Ok"}},
        {"empty lines", "\n\r\n", 256, {"", ""}},
        {"several lines in one piece", "dir:/a/\nfile:b\nEOT\n", 256, {"dir:/a/", "file:b", "EOT"}},
        {"long line cut, the rest of it dropped", "abcdefgh\nnext\n", 5, {"abcd", "next"}},
        {"CR at the cut is dropped too", "abc\rdefgh\nnext\n", 5, {"abc", "next"}},
        {"limit of one keeps nothing", "abc\n", 1, {""}},
    };
    for (const Case& c : cases) {
        SocketPair pair;
        pair.write(c.bytes);
        ReceiveBuffer buffer(64);
        std::vector<std::string> lines;
        std::string line;
        // The writer stays open, so the loop ends when the 50 ms wait after the last line runs
        // out.
        while (read_line(pair.reader(), &buffer, &line, c.limit, 50) == 1)
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(ReadLine, FailsWhenTheBufferFillsWithoutALineFeed) {
    SocketPair pair;
    // The 64 letters fill the buffer exactly, which leaves no room for the line feed in byte 65.
    pair.write(std::string(64, 'x') + "\n");
    ReceiveBuffer buffer(64);
    std::string line = "unchanged";
    EXPECT_EQ(read_line(pair.reader(), &buffer, &line, 256, 50), 0);
}

TEST(ReadLine, WaitsAfreshForEachPieceOfALine) {
    SocketPair pair;
    std::thread writer([&] {
        for (const char* piece : {"Kolbix ", "Loader ", "1.24\r\n"}) {
            // Three gaps of 120 ms add up to about 360 ms, more than the 200 ms allowed below, yet
            // each gap alone is shorter. The read succeeds only if the wait restarts with each
            // piece.
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            pair.write(piece);
        }
    });
    ReceiveBuffer buffer(256);
    std::string line;
    EXPECT_EQ(read_line(pair.reader(), &buffer, &line, 256, 200), 1);
    EXPECT_EQ(line, "Kolbix Loader 1.24");
    writer.join();
}

TEST(ReadLine, GivesUpOnSilenceAndAtOnceOnAClosedConnection) {
    SocketPair silent;
    ReceiveBuffer buffer(256);
    std::string line;
    EXPECT_EQ(read_line(silent.reader(), &buffer, &line, 256, 30), 0);

    SocketPair closing;
    // Without a line feed, these bytes must not be returned as a line even though the stream has
    // ended.
    closing.write("half a li");
    closing.closeWriter();
    ReceiveBuffer other(256);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_line(closing.reader(), &other, &line, 256, 20000), 0);
    // Waiting out the 20 s would mean the close went unnoticed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kolbix
