/*
 * Runs connect_loader against loopback listeners and checks which port it settles on, what it
 * leaves in the LoaderClient and what it logs. Most cases script a peer with sends() and put its
 * port into a tool's settings through withPorts(), so the blocking and the bounded form can face
 * the same peers. The last case needs a connect that stays pending: FullListener provides it,
 * connectPendingTo() tells when it has begun, and signalCaught tells when the signal has arrived.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/unique_fd.h"
#include "client/loader_client.h"
#include "client/tests/fake_server.h"

namespace kolbix {
namespace {

using testing::FakeConnection;
using testing::FakeServer;
using testing::RefusingPort;

testing::Conversation sends(std::string bytes, int pauseMs = 0) {
    // Captured by copy, because the conversation runs after sends() has returned.
    return [bytes, pauseMs](FakeConnection& c) {
        if (pauseMs > 0)
            c.pause(pauseMs);
        c.send(bytes);
        std::string line;
        // Reading on until readLine gives up keeps the conversation from ending right after the
        // greeting.
        while (c.readLine(&line, 1000)) {
        }
    };
}

ClientSettings withPorts(ClientSettings settings, std::vector<uint16_t> ports) {
    // Replaces REMOTE_PORTS, so a loader that really runs on this machine is not contacted.
    settings.ports = std::move(ports);
    return settings;
}

TEST(ConnectLoader, BothFormsFindALoaderOnTheFirstPortWithOneConnection) {
    for (ClientSettings settings : {rebootToolSettings(), postCompileToolSettings()}) {
        FakeServer loader(sends("Kolbix Loader 1.24\r\n"));
        RefusingPort unused;
        LoaderClient client(withPorts(settings, {loader.port(), unused.port()}));
        ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
        EXPECT_GE(client.loader_socket, 0);
        EXPECT_EQ(client.loader_version.major, 1);
        EXPECT_EQ(client.loader_version.minor, 24);
        // One accept shows that the connection that brought the banner is the one kept, with no
        // second connect after the check.
        EXPECT_EQ(loader.acceptedCount(), 1);
    }
}

TEST(ConnectLoader, OnlyTheRebootFormLooksPastAPortThatRefuses) {
    RefusingPort refusing;
    FakeServer loader(sends("Kolbix Loader 1.24\r\n"));
    std::vector<uint16_t> ports = {refusing.port(), loader.port()};

    LoaderClient reboot(withPorts(rebootToolSettings(), ports));
    EXPECT_EQ(connect_loader(&reboot), ConnectResult::Found);

    LoaderClient postCompile(withPorts(postCompileToolSettings(), ports));
    // The refused first port ends the bounded search at once, although a loader listens on the
    // second.
    EXPECT_EQ(connect_loader(&postCompile), ConnectResult::NotFound);
    EXPECT_EQ(postCompile.loader_socket, -1);
    EXPECT_EQ(loader.acceptedCount(), 1);  // the reboot tool's connection only
}

// A peer that accepts but sends no valid banner is not a failed connect, so here the bounded form
// moves on to the next port as well.
TEST(ConnectLoader, BothFormsPassOverAPeerThatIsNoLoader) {
    struct Case {
        const char* name;
        std::string bytes;
        int pauseMs;
    };
    // Both tools keep the default bannerWaitMs of 200, so a banner after 300 ms comes too late.
    // "x.y" has the right prefix but no digit for readDecimal.
    const Case cases[] = {
        {"silent", "", 0},
        {"banner after 300 ms", "Kolbix Loader 1.24\r\n", 300},
        {"another program", "SSH-2.0-something\r\n", 0},
        {"no version", "Kolbix Loader x.y\r\n", 0},
    };
    for (const Case& c : cases) {
        for (ClientSettings settings : {rebootToolSettings(), postCompileToolSettings()}) {
            FakeServer stranger(sends(c.bytes, c.pauseMs));
            FakeServer loader(sends("Kolbix Loader 1.30\r\n"));
            LoaderClient client(withPorts(settings, {stranger.port(), loader.port()}));
            ASSERT_EQ(connect_loader(&client), ConnectResult::Found) << c.name;
            // The stranger's late banner says 1.24, so 30 proves that the version came from the
            // second port.
            EXPECT_EQ(client.loader_version.minor, 30) << c.name;
            EXPECT_EQ(stranger.acceptedCount(), 1) << c.name;
        }
    }
}

TEST(ConnectLoader, ReportsNotFoundWhenNothingAnswersAsALoader) {
    FakeServer late(sends("Kolbix Loader 1.24\r\n", 300));
    RefusingPort refusing;
    LoaderClient client(withPorts(rebootToolSettings(), {late.port(), refusing.port()}));
    EXPECT_EQ(connect_loader(&client), ConnectResult::NotFound);
    // Both ports fail differently, one by time-out and one by refusal, and neither may leave a
    // closed descriptor behind in the client.
    EXPECT_EQ(client.loader_socket, -1);
}

// The buffer used for the banner moves into the client with the connection. If it were dropped, an
// "Ok" that arrived in the same piece as the banner would be lost.
TEST(ConnectLoader, KeepsBytesThatFollowTheBannerForTheNextRead) {
    FakeServer loader(sends("Kolbix Loader 1.24\r\nOk\r\n"));
    LoaderClient client(withPorts(rebootToolSettings(), {loader.port()}));
    ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
    std::string line;
    EXPECT_EQ(read_line(&client, &line, 256, 200), 1);
    EXPECT_EQ(line, "Ok");
}

TEST(ConnectLoader, RebootFormLogsEachPortItTries) {
    std::vector<std::string> lines;
    bindLog([&](const std::string& line) { lines.push_back(line); });
    RefusingPort refusing;
    FakeServer loader(sends("Kolbix Loader 1.24\r\n"));
    LoaderClient client(withPorts(rebootToolSettings(), {refusing.port(), loader.port()}));
    connect_loader(&client);
    // The bounded form logs no port, so the expected list holds just the reboot tool's two
    // attempts.
    LoaderClient quiet(withPorts(postCompileToolSettings(), {loader.port()}));
    connect_loader(&quiet);
    // The log callback refers to the local vector, so it is unbound before the vector goes away.
    bindLog(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"trying port " + std::to_string(refusing.port()),
                                               "trying port " + std::to_string(loader.port())}));
}

// A listener whose accept queue is full: the kernel drops further SYNs, so a blocking
// connect to it stays in progress until a place is freed and the SYN is sent again.
class FullListener {
  public:
    FullListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at 0 for the kernel to choose; getsockname then fills in the real one,
        // which the filler needs for its connect.
        socklen_t length = sizeof address;
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_.get(), 0);
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::connect(filler_.get(), reinterpret_cast<sockaddr*>(&address), length);
    }
    uint16_t port() const { return port_; }
    int fd() const { return listener_.get(); }
    // Takes the connection that filled the queue.
    void makeRoom() { UniqueFd(::accept(listener_.get(), nullptr, nullptr)); }

  private:
    UniqueFd listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    // Linux still queues one connection with a backlog of 0, and this socket takes that place.
    UniqueFd filler_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    uint16_t port_ = 0;
};

// True once a socket of this host has sent a SYN to the port and waits for the answer.
bool connectPendingTo(uint16_t port) {
    // The table writes ports as four upper-case hex digits after the address: port 3149 would be
    // sought as ":0C4D".
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string local, remote, state, rest;
    std::getline(table, rest);
    // rest first takes the row number, then whatever follows the state column, so each round
    // consumes one row.
    while (table >> rest >> local >> remote >> state && std::getline(table, rest)) {
        // State 02 is SYN_SENT. The filler's connection is already established and so does not
        // match.
        if (remote.size() > 5 && remote.substr(remote.size() - 5) == wanted && state == "02")
            return true;
    }
    return false;
}

// Set by the handler on the connecting thread and polled by the test thread, hence atomic.
std::atomic<bool> signalCaught{false};

TEST(ConnectLoader, AConnectInterruptedByASignalIsCompletedNotStartedAgain) {
    struct sigaction caught {};
    caught.sa_handler = [](int) { signalCaught = true; };  // no SA_RESTART: connect gets EINTR
    struct sigaction previous {};
    ::sigaction(SIGUSR1, &caught, &previous);
    signalCaught = false;

    FullListener loader;
    UniqueFd finished(::eventfd(0, EFD_CLOEXEC));
    LoaderClient client(withPorts(rebootToolSettings(), {loader.port()}));
    ConnectResult result = ConnectResult::NoSocket;
    // The eventfd tells the test that connect_loader returned, so a client that gives up early
    // wakes the poll below instead of leaving it waiting forever. result is a plain variable and
    // is read after the join.
    std::thread connecting([&] {
        result = connect_loader(&client);
        uint64_t one = 1;
        (void)::write(finished.get(), &one, sizeof one);
    });
    // A signal sent before the SYN is out could arrive ahead of connect() and interrupt nothing.
    while (!connectPendingTo(loader.port()))
        sched_yield();
    ::pthread_kill(connecting.native_handle(), SIGUSR1);
    // The handler runs only once the interrupted call has returned to the client.
    while (!signalCaught)
        sched_yield();
    // Room is made after the signal was caught; sooner, the connect could succeed before the
    // signal reached it.
    loader.makeRoom();

    // The client's connection arrives with the SYN sent again, unless the client gave up.
    pollfd waits[] = {{loader.fd(), POLLIN, 0}, {finished.get(), POLLIN, 0}};
    ::poll(waits, 2, -1);
    // Without a waiting connection the accept would block, so it is skipped when just the eventfd
    // is ready.
    if (waits[0].revents & POLLIN) {
        UniqueFd connection(::accept(loader.fd(), nullptr, nullptr));
        ::send(connection.get(), "Kolbix Loader 1.24\r\n", 20, MSG_NOSIGNAL);
    }
    connecting.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, ConnectResult::Found);
    EXPECT_EQ(client.loader_version.minor, 24);
}

}  // namespace
}  // namespace kolbix
