// The gateway's main loop in-process, with boards faked by socket pairs behind the device
// services, and real TCP clients on an ephemeral loopback port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway_clients.h"
#include "gateway/gateway_loop.h"
#include "gateway/gateway_state.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

// A vendor stream interface: usage page 0xFFC9, 32-byte input and output reports.
const std::vector<uint8_t> STREAM_DESCRIPTOR = {
    0x06, 0xC9, 0xFF, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x20, 0x09, 0x75, 0x81, 0x02, 0x95, 0x20, 0x09, 0x76, 0x91, 0x02, 0xC0};
// The same with the generic desktop page, as a keyboard or mouse of the same vendor would be.
const std::vector<uint8_t> OTHER_DESCRIPTOR = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x15,
                                               0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95,
                                               0x08, 0x09, 0x01, 0x81, 0x02, 0xC0};

// One fake board: the gateway holds one end of a datagram pair, the test the other.
struct FakeBoard {
    platform::HidDeviceInfo info;
    int boardEnd = -1;
    int hostEnd = -1;
    bool attached = true;
};

class FakeBoards {
  public:
    FakeBoards() { installHooks(); }
    ~FakeBoards() {
        for (auto& board : boards_) {
            ::close(board->boardEnd);
            ::close(board->hostEnd);
        }
    }

    FakeBoard* add(uint16_t productId, const std::vector<uint8_t>& descriptor) {
        auto board = std::make_unique<FakeBoard>();
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        board->boardEnd = pair[0];
        board->hostEnd = pair[1];
        ::fcntl(board->hostEnd, F_SETFL, O_NONBLOCK);
        board->info.nodePath = "/dev/hidraw" + std::to_string(boards_.size());
        board->info.vendorId = 0x16C0;
        board->info.productId = productId;
        board->info.descriptorReadable = true;
        board->info.reportDescriptor = descriptor;
        boards_.push_back(std::move(board));
        return boards_.back().get();
    }
    void unplug(FakeBoard* board) { board->attached = false; }

    std::vector<std::string> opened;  // node paths, in the order they were opened
    int closes = 0;
    // How many output reports to accept before failing one; negative: never fail.
    int writesBeforeFailure = -1;
    // How many output reports to accept before holding one until stallEnds is ready, as a
    // board that has stopped reading does; negative: never hold one.
    int writesBeforeStall = -1;
    std::shared_future<void> stallEnds;

    // The one device fake, its nodes standing on the boards' socket pairs.
    kolbix::testing::FakeDevices fake;

  private:
    void installHooks() {
        fake.onEnumerate = [this](std::vector<platform::HidDeviceInfo>* devices) {
            for (auto& board : boards_) {
                if (board->attached) {
                    devices->push_back(board->info);
                }
            }
            return true;
        };
        fake.onOpen = [this](const platform::HidDeviceInfo& device, bool, int* error) {
            opened.push_back(device.nodePath);
            FakeBoard* board = byPath(device.nodePath);
            *error = board != nullptr ? 0 : ENOENT;
            return board != nullptr ? ::fcntl(board->hostEnd, F_DUPFD_CLOEXEC, 0) : -1;
        };
        fake.onRead = [this](int fd, uint8_t* buffer, size_t capacity) -> ssize_t {
            if (!byFd(fd)->attached) {
                errno = EIO;  // what hidraw gives once the device is gone
                return -1;
            }
            return ::read(fd, buffer, capacity);
        };
        fake.onWrite = [this](int fd, const uint8_t* report, size_t length) -> ssize_t {
            if (writesBeforeFailure == 0) {
                errno = EPIPE;
                return -1;
            }
            --writesBeforeFailure;
            if (writesBeforeStall-- == 0) {
                stallEnds.wait();
            }
            return ::write(fd, report, length);
        };
        fake.onPresent = [this](int fd) { return byFd(fd)->attached; };
        fake.onClose = [this](int fd) {
            ++closes;
            ::close(fd);
        };
    }

    FakeBoard* byPath(const std::string& path) {
        for (auto& board : boards_) {
            if (board->info.nodePath == path) {
                return board.get();
            }
        }
        return nullptr;
    }
    // The gateway holds duplicates, so boards are told apart by the socket's inode.
    FakeBoard* byFd(int fd) {
        for (auto& board : boards_) {
            if (sameSocket(fd, board->hostEnd)) {
                return board.get();
            }
        }
        ADD_FAILURE() << "unknown device fd " << fd;
        return boards_.front().get();
    }
    static bool sameSocket(int a, int b);

    std::vector<std::unique_ptr<FakeBoard>> boards_;
};

bool FakeBoards::sameSocket(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino;
}

std::string reportOf(const std::string& data) {
    return std::string(1, '\0') + data;
}

class GatewayService : public ::testing::Test {
  protected:
    GatewayService() : state(*devices.fake.devices().hid) {
        state.rescanNeeded = true;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 1024), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        state.listenSocket = fd;
    }
    ~GatewayService() override {
        while (state.clientList.head() != nullptr) {
            closeClient(state, state.clientList.head());
        }
        for (int fd : clients) {
            ::close(fd);
        }
        ::close(state.listenSocket);
        // The board's node is closed by its handle, through the fake.
    }

    // Runs passes until done() holds; false when it does not within a few seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            runGatewayPass(state, 10);
        }
        return true;
    }
    void pumpIdle(int passes = 5) {
        for (int i = 0; i < passes; ++i) {
            runGatewayPass(state, 2);
        }
    }

    // Connects, waits until the gateway has taken the client and reads its banner.
    int connectClient() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        clients.push_back(fd);
        size_t before = state.clientList.size();
        EXPECT_TRUE(pumpUntil([&] { return state.clientList.size() > before; }));
        EXPECT_EQ(receive(fd, 14), "kolbix_gateway");
        return fd;
    }

    // What a client has received, until count bytes or the pump gives up.
    std::string receive(int fd, size_t count) {
        std::string got;
        pumpUntil([&] {
            char buffer[65536];
            ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
            }
            return got.size() >= count;
        });
        return got;
    }
    static std::string waiting(int fd) {
        std::string got;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    // The output reports the board has been sent so far.
    static std::vector<std::string> reportsAt(FakeBoard* board) {
        std::vector<std::string> reports;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(board->boardEnd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            reports.emplace_back(buffer, static_cast<size_t>(n));
        }
        return reports;
    }
    static void boardSends(FakeBoard* board, const std::string& report) {
        ASSERT_EQ(::send(board->boardEnd, report.data(), report.size(), 0),
                  static_cast<ssize_t>(report.size()));
    }
    static void clientSends(int fd, const std::string& bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    static uint16_t localPort(int fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    static uint16_t peerPort(int fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    // The child's side of the descriptor shortage: a client waits in the backlog while the
    // gateway may not open another descriptor, then the limit is back. 0 when the client got
    // the banner; the main loop's own endless wait is used, so a gateway that never tries
    // again keeps the child waiting.
    int acceptAfterShortage() {
        // UBSan checks the type behind a virtual call the first time it sees it, through a
        // pipe that a process out of descriptors cannot make: the device table is called once
        // before the shortage.
        std::vector<platform::HidDeviceInfo> unused;
        state.hid.enumerate(&unused);
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return 10;
        }
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        int lowestFree = ::fcntl(client, F_DUPFD, 0);
        ::close(lowestFree);
        rlimit lowered = limit;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
            return 11;
        }
        runGatewayPass(state, -1);
        bool paused = state.acceptPaused && state.clientList.size() == 0;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || !paused) {
            return 12;
        }
        for (int pass = 0; pass < 5 && state.clientList.size() == 0; ++pass) {
            runGatewayPass(state, -1);
        }
        timeval wait{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char banner[GATEWAY_BANNER_SIZE + 1] = {};
        ssize_t n = ::recv(client, banner, GATEWAY_BANNER_SIZE, MSG_WAITALL);
        return n == static_cast<ssize_t>(GATEWAY_BANNER_SIZE) &&
                       banner == std::string(GATEWAY_BANNER)
                   ? 0
                   : 13;
    }

    FakeBoards devices;
    GatewayState state;
    uint16_t port = 0;
    std::vector<int> clients;
};

TEST_F(GatewayService, ClientsWaitWithoutABoardAndGetItsBytesOnceOneArrives) {
    int first = connectClient();
    int second = connectClient();
    EXPECT_EQ(peerPort(state.clientList.head()->socket), localPort(second)) << "newest first";
    EXPECT_EQ(peerPort(state.clientList.head()->next->socket), localPort(first));

    clientSends(first, "dropped while no board is there");
    pumpIdle();
    EXPECT_EQ(state.clientList.size(), 2u);

    FakeBoard* board = devices.add(0x0486, STREAM_DESCRIPTOR);
    state.rescanNeeded = true;  // what a hot-plug notification does
    ASSERT_TRUE(pumpUntil([&] { return state.device.node.isOpen(); }));
    EXPECT_TRUE(reportsAt(board).empty()) << "nothing sent before the board came is kept";
    boardSends(board, reportOf("hello"));
    EXPECT_EQ(receive(first, 5), "hello");
    EXPECT_EQ(receive(second, 5), "hello");
}

TEST_F(GatewayService, BoardBytesReachEveryClientWithoutTheirZeros) {
    FakeBoard* board = devices.add(0x0482, STREAM_DESCRIPTOR);
    std::vector<int> three = {connectClient(), connectClient(), connectClient()};
    boardSends(board, std::string("\0a\0\0bc\0", 7));
    boardSends(board, std::string(33, '\0'));  // filler only: nothing to forward
    boardSends(board, reportOf("d") + std::string(31, '\0'));
    for (int client : three) {
        EXPECT_EQ(receive(client, 4), "abcd");
    }
    pumpIdle();
    for (int client : three) {
        EXPECT_EQ(waiting(client), "");
    }
}

TEST_F(GatewayService, EachClientChunkBecomesItsOwnReports) {
    FakeBoard* board = devices.add(0x0488, STREAM_DESCRIPTOR);
    int client = connectClient();
    std::string forty;
    for (int i = 0; i < 40; ++i) {
        forty += static_cast<char>('A' + i % 26);
    }
    clientSends(client, forty);
    std::vector<std::string> reports;
    ASSERT_TRUE(pumpUntil([&] {
        for (const std::string& r : reportsAt(board)) {
            reports.push_back(r);
        }
        return reports.size() >= 2;
    }));
    EXPECT_EQ(reports[0], reportOf(forty.substr(0, 32)));
    EXPECT_EQ(reports[1], reportOf(forty.substr(32) + std::string(24, '\0')));

    clientSends(client, std::string("\0\0", 2));  // zeros alone give no report
    pumpIdle();
    clientSends(client, std::string("\0x", 2));
    reports.clear();
    ASSERT_TRUE(pumpUntil([&] {
        for (const std::string& r : reportsAt(board)) {
            reports.push_back(r);
        }
        return !reports.empty();
    }));
    pumpIdle();
    for (const std::string& r : reportsAt(board)) {
        reports.push_back(r);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], reportOf("x" + std::string(31, '\0')));
}

TEST_F(GatewayService, AFailedReportDropsTheRestOfItsChunkButNotTheClient) {
    FakeBoard* board = devices.add(0x0484, STREAM_DESCRIPTOR);
    int client = connectClient();
    devices.writesBeforeFailure = 1;
    clientSends(client, std::string(100, 'q'));  // four reports' worth
    pumpIdle();
    EXPECT_EQ(reportsAt(board).size(), 1u);
    EXPECT_EQ(state.clientList.size(), 1u);

    devices.writesBeforeFailure = -1;
    clientSends(client, "next");
    ASSERT_TRUE(pumpUntil([&] { return reportsAt(board).size() == 1; }));
}

TEST_F(GatewayService, AStalledBoardGetsTheReportsBeforeTheStallAndTheNextChunkAfterIt) {
    FakeBoard* board = devices.add(0x0484, STREAM_DESCRIPTOR);
    int client = connectClient();
    std::promise<void> boardReadsAgain;
    devices.stallEnds = boardReadsAgain.get_future().share();
    struct Release {  // the held write must end before the writer can go
        std::promise<void>& promise;
        bool done = false;
        void operator()() {
            if (!done) {
                done = true;
                promise.set_value();
            }
        }
        ~Release() { (*this)(); }
    } release{boardReadsAgain};

    devices.writesBeforeStall = 2;
    std::string chunk;
    for (int i = 0; i < 4 * 32; ++i) {  // four reports: a..., b..., c..., d...
        chunk += static_cast<char>('a' + i / 32);
    }
    clientSends(client, chunk);
    // The pass that takes the chunk waits out the held report's time, then drops the rest.
    std::vector<std::string> reports;
    ASSERT_TRUE(pumpUntil([&] {
        for (const std::string& r : reportsAt(board)) {
            reports.push_back(r);
        }
        return reports.size() >= 2;
    }));
    pumpIdle();
    for (const std::string& r : reportsAt(board)) {
        reports.push_back(r);
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], reportOf(std::string(32, 'a')));
    EXPECT_EQ(reports[1], reportOf(std::string(32, 'b')));

    clientSends(client, "dropped while the board is stuck");
    pumpIdle();
    release();
    // The held report goes in when the board lets it; the one after it in its chunk never.
    ASSERT_TRUE(pumpUntil([&] {
        for (const std::string& r : reportsAt(board)) {
            reports.push_back(r);
        }
        return reports.size() >= 3;
    }));
    EXPECT_EQ(reports[2], reportOf(std::string(32, 'c')));
    EXPECT_EQ(reports.size(), 3u) << "no report after the held one";
    EXPECT_EQ(state.clientList.size(), 1u);

    std::vector<std::string> later;
    for (int attempt = 0; attempt < 100 && later.empty(); ++attempt) {
        clientSends(client, "next");
        pumpIdle(1);
        later = reportsAt(board);
    }
    ASSERT_FALSE(later.empty()) << "the board is served again";
    EXPECT_EQ(later[0], reportOf("next" + std::string(28, '\0')));
}

TEST_F(GatewayService, AHundredClientsAreAllServedInBothDirections) {
    FakeBoard* board = devices.add(0x0486, STREAM_DESCRIPTOR);
    std::vector<int> many;
    for (int i = 0; i < 100; ++i) {
        many.push_back(connectClient());
    }
    boardSends(board, reportOf("all"));
    for (int client : many) {
        EXPECT_EQ(receive(client, 3), "all");
    }
    for (int client : many) {
        clientSends(client, "z");
    }
    size_t reports = 0;
    EXPECT_TRUE(pumpUntil([&] {
        reports += reportsAt(board).size();
        return reports >= 100;
    }));
    EXPECT_EQ(reports, 100u);
}

TEST_F(GatewayService, ASlowClientLosesBytesAndHoldsNoOne) {
    FakeBoard* board = devices.add(0x0482, STREAM_DESCRIPTOR);
    int slow = connectClient();  // never reads from here on
    int reader = connectClient();
    int sndbuf = 4096;
    ::setsockopt(state.clientList.head()->next->socket, SOL_SOCKET, SO_SNDBUF, &sndbuf,
                 sizeof sndbuf);
    std::string sent;
    std::string got;
    const std::string payload(200, 'p');
    for (int i = 0; i < 4000; ++i) {  // far more than the slow client's buffers hold
        boardSends(board, reportOf(payload));
        sent += payload;
        runGatewayPass(state, 10);
        got += waiting(reader);
    }
    got += receive(reader, sent.size() - got.size());
    EXPECT_EQ(got.size(), sent.size()) << "the reading client misses nothing";
    std::string slowGot = waiting(slow);
    EXPECT_LT(slowGot.size(), sent.size()) << "the slow client lost what it could not take";
    EXPECT_EQ(state.clientList.size(), 2u) << "and stays connected";
}

TEST_F(GatewayService, AClientThatLeavesIsForgotten) {
    FakeBoard* board = devices.add(0x0482, STREAM_DESCRIPTOR);
    int staying = connectClient();
    int leaving = connectClient();
    ::close(leaving);
    clients.pop_back();
    ASSERT_TRUE(pumpUntil([&] { return state.clientList.size() == 1; }));
    EXPECT_EQ(peerPort(state.clientList.head()->socket), localPort(staying));
    boardSends(board, reportOf("still"));
    EXPECT_EQ(receive(staying, 5), "still");
}

// Out of descriptors with no client connected, no client can leave to free one: the gateway
// must still take the next client once descriptors are back. In a child, so that its lowered
// limit and a wait that never ends cannot hold the test.
TEST_F(GatewayService, AcceptingResumesAfterRunningOutOfDescriptorsWithNoClientConnected) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(acceptAfterShortage());
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the gateway never accepted again";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: connect, 11: setrlimit, 12: not paused by the shortage, 13: no banner";
}

TEST_F(GatewayService, OnlyTheFirstMatchingBoardIsServedUntilItHasGone) {
    devices.add(0x0483, STREAM_DESCRIPTOR);  // same vendor, not a stream product
    devices.add(0x0482, OTHER_DESCRIPTOR);   // stream product, other interface
    FakeBoard* first = devices.add(0x0485, STREAM_DESCRIPTOR);
    FakeBoard* second = devices.add(0x0486, STREAM_DESCRIPTOR);
    int client = connectClient();
    EXPECT_EQ(devices.opened, (std::vector<std::string>{first->info.nodePath}));

    state.rescanNeeded = true;  // a notification while the first is still there
    pumpIdle();
    EXPECT_EQ(devices.opened.size(), 1u) << "an open board is never swapped";

    devices.unplug(first);
    boardSends(first, reportOf("late"));  // wakes the loop: its read now fails
    pumpIdle();
    EXPECT_FALSE(state.device.reading);
    EXPECT_EQ(devices.opened.size(), 1u) << "the second waits for a notification";
    EXPECT_EQ(devices.closes, 0);

    state.rescanNeeded = true;
    pumpIdle();
    EXPECT_EQ(devices.closes, 1);
    EXPECT_EQ(devices.opened,
              (std::vector<std::string>{first->info.nodePath, second->info.nodePath}));
    boardSends(second, reportOf("second"));
    EXPECT_EQ(receive(client, 6), "second");
}

}  // namespace
}  // namespace kolbix
