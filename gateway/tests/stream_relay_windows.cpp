// stream_relay.exe GATEWAY_PORT TEST_PORT: a gateway client that is a Windows program, for the
// test bed's Wine, where the gateway serves Windows programs of its user only. It connects to
// the gateway and to the test's own listener on 127.0.0.1 and relays bytes between the two,
// unchanged, until either side closes; then it closes the other and ends.
//
// Under Wine the owner of a connection is known only once its process has used the socket
// itself (Wine then holds it in the process), which races with the gateway's check when it
// accepts; Windows knows the owner from the start. A connection closed before the banner
// came is therefore tried again, a few times.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr char BANNER[] = "kolbix_gateway";
constexpr int BANNER_SIZE = sizeof BANNER - 1;
constexpr int ATTEMPTS = 5;

SOCKET connectLoopback(int port) {
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket == INVALID_SOCKET ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "stream_relay: no connection to port %d (%d)\n", port,
                     ::WSAGetLastError());
        std::exit(2);
    }
    return socket;
}

// The banner's bytes, or fewer when the gateway closed the connection first.
int readBanner(SOCKET gateway, char* banner) {
    int got = 0;
    int n;
    while (got < BANNER_SIZE && (n = ::recv(gateway, banner + got, BANNER_SIZE - got, 0)) > 0) {
        got += n;
    }
    return got;
}

// A connection to the gateway that has passed its check, with the banner it sent.
SOCKET admittedConnection(int port, char* banner) {
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
        SOCKET gateway = connectLoopback(port);
        ::send(gateway, "", 0, 0);  // the earliest use of the socket there can be
        if (readBanner(gateway, banner) == BANNER_SIZE) {
            return gateway;
        }
        std::fprintf(stderr, "stream_relay: closed before the banner (attempt %d)\n", attempt);
        ::closesocket(gateway);
    }
    return INVALID_SOCKET;
}

void relay(SOCKET from, SOCKET to) {
    char buffer[8192];
    int count;
    while ((count = ::recv(from, buffer, sizeof buffer, 0)) > 0) {
        for (int sent = 0; sent < count;) {
            int n = ::send(to, buffer + sent, count - sent, 0);
            if (n <= 0) {
                return;
            }
            sent += n;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stream_relay GATEWAY_PORT TEST_PORT\n");
        return 2;
    }
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET test = connectLoopback(std::atoi(argv[2]));
    char banner[BANNER_SIZE];
    SOCKET gateway = admittedConnection(std::atoi(argv[1]), banner);
    if (gateway == INVALID_SOCKET) {
        ::closesocket(test);
        return 3;
    }
    ::send(test, banner, BANNER_SIZE, 0);
    std::thread up([&] {
        relay(test, gateway);
        ::shutdown(gateway, SD_SEND);
    });
    relay(gateway, test);
    // The gateway has closed: so does the test's side, and the other direction ends with it.
    ::shutdown(test, SD_BOTH);
    ::closesocket(test);
    up.join();
    ::closesocket(gateway);
    return 0;
}
