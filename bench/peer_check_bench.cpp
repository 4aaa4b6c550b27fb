// What the same-user check adds to each accepted connection: loopback connect + accept with and
// without peerIsSameUser(), and the lookup on its own. Prints microseconds per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/socket_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

int listenOnLoopback(sockaddr_in* address) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *address = sockaddr_in{};
    // The port stays 0 from the zeroed structure, so the kernel picks a free one. getsockname then
    // writes it back into address, which the callers need in order to connect.
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof *address;
    // The calls run in this order and stop at the first failure, which ends the program. A failed
    // socket call also ends here, because bind rejects the descriptor -1.
    if (::bind(listener, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 ||
        ::listen(listener, 128) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(address), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return listener;
}

// Median microseconds of one connect + accept (+ the check when asked) over `runs` rounds.
double connectionMicros(int listener, const sockaddr_in& address, int runs, bool check) {
    std::vector<double> times;
    int admitted = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        // One thread can play both sides: the kernel completes the handshake through the listen
        // queue, so connect returns before accept4 is called. Both sockets are closed after the
        // time is taken.
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Without check the lookup is skipped entirely, so the two kinds of run differ only by
        // this call.
        if (check && kolbix::platform::peerIsSameUser(accepted))
            ++admitted;
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ::close(accepted);
        ::close(client);
    }
    if (check && admitted != runs)
        std::fprintf(stderr, "warning: only %d of %d own connections admitted\n", admitted, runs);
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle values, index 2500 of 5000. A few
    // slow rounds barely move it.
    return times[times.size() / 2];
}

double lookupMicros(int fd, int runs) {
    // The clock is read once around the whole loop, so its own cost is spread over all the calls.
    // The result is a mean, unlike the medians above.
    auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        kolbix::platform::peerIsSameUser(fd);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5000;
    sockaddr_in address;
    int listener = listenOnLoopback(&address);
    double plain = connectionMicros(listener, address, runs, false);
    double checked = connectionMicros(listener, address, runs, true);

    // One connection stays open for all the lookups, which leaves connecting and accepting out of
    // that figure.
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    double lookup = lookupMicros(accepted, runs);

    std::printf("connections: %d per figure\n", runs);
    std::printf("connect+accept, median        %8.1f us\n", plain);
    std::printf("connect+accept+check, median  %8.1f us\n", checked);
    std::printf("peerIsSameUser alone, mean    %8.1f us\n", lookup);
    ::close(accepted);
    ::close(client);
    ::close(listener);
    return 0;
}
