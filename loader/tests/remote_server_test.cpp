// The remote-control server over real loopback sockets, on a console event loop: no display.
#include "loader/app/remote_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/settings_store.h"
#include "loader/core/identifiers.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/testing/recording_ui.h"
#include "loader/tests/log_collector.h"
#include "loader/tests/test_files.h"
#include "platform/testing/fake_devices.h"
#include "platform/tests/timewait.h"

namespace kolbix {
namespace {

// Stands in for the main window: socket events go back to the server.
class SocketEvents : public wxEvtHandler {
  public:
    RemoteServer* server = nullptr;
    int serverEvents = 0;
    SocketEvents() {
        Bind(
            wxEVT_SOCKET,
            [this](wxSocketEvent& e) {
                ++serverEvents;
                server->onServerEvent(e);
            },
            ID_SERVER);
        Bind(
            wxEVT_SOCKET, [this](wxSocketEvent& e) { server->onClientEvent(e); }, ID_CLIENT);
    }
};

// A UI whose control update can run a nested event loop, as a modal dialog would.
class NestingUi : public RecordingUi {
  public:
    std::function<void()> duringControlUpdate;
    void applyControlStates(const ControlStates& states) override {
        RecordingUi::applyControlStates(states);
        if (duringControlUpdate)
            std::exchange(duringControlUpdate, nullptr)();
    }
};

// A listening socket holding a port, so that the server cannot have it.
struct HeldPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    uint16_t port = 0;
    HeldPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(fd); }
};

// `receiveBuffer` > 0 shrinks the client's socket buffer, so that replies back up quickly.
int connectTo(uint16_t port, int receiveBuffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

class RemoteServerTest : public ::testing::Test {
  protected:
    RemoteServerTest() : activate(&loop) { settings.values["code_size"] = "64512"; }
    ~RemoteServerTest() override {
        for (int fd : clients)
            ::close(fd);
        server.reset();
        pumpFor(std::chrono::milliseconds(10));
    }

    void start(std::vector<uint16_t> ports = {0}) {
        server = std::make_unique<RemoteServer>(state, ui, events, std::move(ports));
        events.server = server.get();
        server->startRemoteControl();
    }

    // What one round of the event loop does: fd and timer events, queued events, idle time.
    void pumpOnce() {
        loop.DispatchTimeout(2);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        loop.ProcessIdle();
    }
    void pumpFor(std::chrono::milliseconds time) {
        auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            pumpOnce();
    }
    // Pumps the loop until `done`, at most 10 s.
    bool pumpUntil(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pumpOnce();
        }
        return true;
    }

    int connectClient(int receiveBuffer = 0) {
        int fd = connectTo(server->port(), receiveBuffer);
        clients.push_back(fd);
        return fd;
    }
    // Reads until `size` bytes have come (or 10 s passed), serving the loop meanwhile.
    std::string receive(int fd, size_t size) {
        std::string data;
        pumpUntil([&] {
            char chunk[65536];
            ssize_t n;
            while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
                data.append(chunk, size_t(n));
            return data.size() >= size || n == 0;
        });
        return data;
    }
    void sendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        ASSERT_TRUE(pumpUntil([&] {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            return sent == bytes.size();
        }));
    }
    std::string status() const {
        return "dir:" + state.file.fileDir + "\nfile:" + state.file.fileName +
               "\nreadable:" + std::to_string(state.file.fileReadable) +
               "\nauto:0\nonline:0\nonline_count:0\noffline_count:0\nstate:" +
               std::to_string(state.operationState) + "\ncode_size:64512\nEOT\n";
    }

    const std::string banner = "Kolbix Loader 1.24\r\n";
    wxConsoleEventLoop loop;
    wxEventLoopActivator activate;
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state{settings, devices.devices()};
    NestingUi ui;
    LogCollector log;
    SocketEvents events;
    std::unique_ptr<RemoteServer> server;
    std::vector<int> clients;
};

TEST_F(RemoteServerTest, BannerRepliesAndTheEndOfAConnection) {
    start();
    ASSERT_NE(server->port(), 0);
    EXPECT_EQ(log.count("Listening for remote control on port " + std::to_string(server->port())),
              1);
    int fd = connectClient();
    EXPECT_EQ(receive(fd, banner.size()), banner);
    sendAll(fd, "comment:hi\nsta");
    EXPECT_EQ(receive(fd, 4), "Ok\r\n");
    sendAll(fd, "tus\n");
    EXPECT_EQ(receive(fd, status().size()), status());
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(pumpUntil([&] { return server->connectionCount() == 0; }));
    EXPECT_EQ(log.count("remote connection opened"), 1);
    EXPECT_EQ(log.count("remote connection closed"), 1);
}

// Sets the soft descriptor limit to the lowest free descriptor, so that the next one cannot
// be had, until destroyed.
class DescriptorShortage {
  public:
    DescriptorShortage() {
        ::getrlimit(RLIMIT_NOFILE, &limit_);
        int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0)
            return;
        ::close(lowestFree);
        rlimit lowered = limit_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        active_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorShortage() { end(); }
    bool active() const { return active_; }
    void end() {
        if (std::exchange(active_, false))
            ::setrlimit(RLIMIT_NOFILE, &limit_);
    }

  private:
    rlimit limit_{};
    bool active_ = false;
};

// A connection waits while the program has no descriptor to spare: the server must rest
// instead of waking the loop over and over, and take the connection once descriptors are
// back.
TEST_F(RemoteServerTest, OutOfDescriptorsTheServerRestsAndLaterTakesTheWaitingConnection) {
    start();
    // One connection first: the sanitizers check each kind of call once, and need a
    // descriptor of their own to do so.
    int first = connectClient();
    ASSERT_EQ(receive(first, banner.size()), banner);
    int fd = connectClient();
    ASSERT_GE(fd, 0);
    const int eventsBefore = events.serverEvents;
    DescriptorShortage shortage;
    ASSERT_TRUE(shortage.active());
    pumpFor(std::chrono::milliseconds(500));
    const int eventsWhileShort = events.serverEvents - eventsBefore;
    const size_t connectionsWhileShort = server->connectionCount();
    shortage.end();
    EXPECT_EQ(connectionsWhileShort, 1u);
    EXPECT_LE(eventsWhileShort, 10) << "the loop kept waking for a connection it could not take";
    EXPECT_EQ(receive(fd, banner.size()), banner);
    EXPECT_EQ(server->connectionCount(), 2u);
}

TEST_F(RemoteServerTest, TakesTheFirstPortThatCanBeBound) {
    HeldPort first;
    HeldPort second;
    uint16_t freePort;
    {
        HeldPort probe;
        freePort = probe.port;
    }
    start({first.port, second.port, freePort});
    EXPECT_EQ(server->port(), freePort);
    int fd = connectClient();
    EXPECT_EQ(receive(fd, banner.size()), banner);
}

TEST_F(RemoteServerTest, NoPortLeftMeansNoRemoteControl) {
    HeldPort first;
    HeldPort second;
    start({first.port, second.port});
    EXPECT_EQ(server->port(), 0);
    EXPECT_EQ(log.count("Unable to listen for remote control"), 1);
    server->close();
}

TEST_F(RemoteServerTest, FileDuringAnOperationIsAnsweredAtOnceAndTheConnectionGoesOn) {
    TempDir folder;
    writeTextFile(folder.file("new.hex"), hexWithBytes(0, 300));
    start();
    state.operationState = OpProgram;
    int fd = connectClient();
    receive(fd, banner.size());
    sendAll(fd, "dir:" + folder.dir() + "\nfile:new.hex\nstatus\n");
    const std::string busyStatus = status();
    EXPECT_EQ(receive(fd, 8 + busyStatus.size()), "Ok\r\nOk\r\n" + busyStatus);
    EXPECT_EQ(state.file.fileName, "");
    EXPECT_EQ(state.image->byteCount, 0);

    endOperation(state, ui, DownloadComplete, 100);
    EXPECT_EQ(state.file.fileName, "new.hex");
    EXPECT_EQ(state.image->byteCount, 300);
    sendAll(fd, "status\n");
    EXPECT_EQ(receive(fd, status().size()), status());
}

// A client that sends far more than the socket buffers hold before it reads anything still
// gets every reply, whole and in order.
TEST_F(RemoteServerTest, RepliesWaitForAClientThatDoesNotRead) {
    // Long reports fill the socket buffers of both ends (megabytes on loopback) quickly.
    state.file.fileDir = "/" + std::string(8000, 'd') + "/";
    start();
    int fd = connectClient(4096);
    receive(fd, banner.size());
    const int requests = 2000;
    std::string lines;
    for (int i = 0; i < requests; ++i)
        lines += "status\n";
    sendAll(fd, lines);
    std::string expected;
    for (int i = 0; i < requests; ++i)
        expected += status();
    EXPECT_TRUE(receive(fd, expected.size()) == expected);
}

TEST_F(RemoteServerTest, EventsDuringANestedLoopWaitUntilTheLineIsDone) {
    state.autoMode = true;
    start();
    int fd = connectClient();
    receive(fd, banner.size());
    // "auto:off" updates the controls; a modal dialog there would run the event loop while
    // the connection's lines are being served.
    ui.duringControlUpdate = [&] {
        sendAll(fd, "comment:during\n");
        pumpFor(std::chrono::milliseconds(50));
        ::shutdown(fd, SHUT_WR);
        pumpFor(std::chrono::milliseconds(50));
    };
    sendAll(fd, "auto:off\n");
    EXPECT_EQ(receive(fd, 8), "Ok\r\nOk\r\n");
    EXPECT_TRUE(pumpUntil([&] { return server->connectionCount() == 0; }));
    EXPECT_FALSE(state.autoMode);
}

// Scripts send their lines and close at once. The first reply that cannot be written (the
// client is gone) must not cost the lines already sent: each is still carried out.
TEST_F(RemoteServerTest, LinesOfAClientThatClosedAtOnceAreAllCarriedOut) {
    struct Case {
        const char* name;
        bool readsBannerFirst;  // unread bytes make the client's close a reset
    };
    for (const Case& c : {Case{"closed", true}, Case{"reset", false}}) {
        TempDir folder;
        writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 300));
        state.autoMode = false;
        state.file.fileName.clear();
        start();
        const int fd = connectTo(server->port());
        ASSERT_GE(fd, 0);
        if (c.readsBannerFirst)
            receive(fd, banner.size());
        else
            ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 1; }));
        sendAll(fd, "dir:" + folder.dir() + "\nfile:blink.hex\nauto:on\nstat");
        ::close(fd);
        EXPECT_TRUE(pumpUntil([&] { return server->connectionCount() == 0; })) << c.name;
        EXPECT_EQ(state.file.fileDir, folder.dir()) << c.name;
        EXPECT_EQ(state.file.fileName, "blink.hex") << c.name;
        EXPECT_EQ(state.image->byteCount, 300) << c.name;
        EXPECT_TRUE(state.autoMode) << c.name;
        // A line without its line feed is not a request.
        EXPECT_EQ(log.count("status data sent"), 0) << c.name;
    }
}

// The loader's end of a connection: in this same process, the socket whose peer is `clientFd`.
int serverEndOf(int clientFd) {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    ::getsockname(clientFd, reinterpret_cast<sockaddr*>(&client), &length);
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        length = sizeof peer;
        if (fd != clientFd && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && peer.sin_port == client.sin_port &&
            peer.sin_addr.s_addr == client.sin_addr.s_addr)
            return fd;
    }
    return -1;
}

// Two short replies in a row ("dir:" and "file:" sent in one piece) must not wait for the
// client's delayed acknowledgement of the first, as Nagle's rule would have them.
TEST_F(RemoteServerTest, RepliesGoOutWithoutNagleDelay) {
    start();
    int fd = connectClient();
    receive(fd, banner.size());
    const int serverFd = serverEndOf(fd);
    ASSERT_GE(serverFd, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(serverFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
}

TEST_F(RemoteServerTest, AnotherUsersProgramIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    start();
    const uint16_t port = server->port();
    pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0)
            ::_exit(3);
        int fd = connectTo(port);
        if (fd < 0)
            ::_exit(4);
        ::fcntl(fd, F_SETFL, 0);
        char byte;
        ::_exit(::recv(fd, &byte, 1, 0) == 0 ? 0 : 5);  // closed without a banner
    }
    int status = -1;
    EXPECT_TRUE(pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(log.count("remote connection refused, it belongs to another user"), 1);
    EXPECT_EQ(log.count("remote connection opened"), 0);
    EXPECT_EQ(server->connectionCount(), 0u);
}

// Gone before the server looked: refused, and the log does not blame another user.
TEST_F(RemoteServerTest, AClientThatClosedAtOnceIsRefusedAsUnknown) {
    start();
    int fd = connectTo(server->port());
    ASSERT_GE(fd, 0);
    sockaddr_in client{};
    socklen_t length = sizeof client;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&client), &length);
    ::send(fd, "status\n", 7, MSG_NOSIGNAL);
    ::close(fd);
    ASSERT_TRUE(waitForTimewait(ntohs(client.sin_port), server->port()));
    EXPECT_TRUE(pumpUntil(
        [&] { return log.count("remote connection refused, its owner could not be told") == 1; }));
    EXPECT_EQ(log.count("remote connection refused, it belongs to another user"), 0);
    EXPECT_EQ(log.count("remote connection opened"), 0);
    EXPECT_EQ(server->connectionCount(), 0u);
}

}  // namespace
}  // namespace kolbix

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk())
        return 1;
    return RUN_ALL_TESTS();
}
