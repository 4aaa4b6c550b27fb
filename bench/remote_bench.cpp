// Round trips of "status" against a running loader's remote control: one client one request
// at a time (latency), then several clients at once (throughput). With --file-dir, first the
// "dir:" and "file:" pair a build tool sends in one piece, over and over on one connection:
// its two replies are two small writes, the case where the server's Nagle delay would show.
// The same pairs then go to a floor server in this program, which answers every line "Ok"
// at once, and the ratio of the two medians is printed beside its limit.
//
// remote_bench [--port N] [--requests N] [--clients N] [--file-dir DIR --file-name NAME]
// Without --port, the first port of the loader's list that answers with the banner is used.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/version.h"
#include "client/remote_ports.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a pair may cost against the floor: the file is read into the image on every "file:",
// and the status line changes on the screen, so the floor itself is out of reach.
constexpr double FILE_PAIR_LIMIT = 10.0;

struct Options {
    int port = 0;
    int requests = 20000;
    int clients = 8;
    std::string fileDir;  // with its trailing separator
    std::string fileName = "blink.hex";
};

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until `ending` closes what was received; false when the connection ends first.
bool readUntil(int fd, const char* ending, std::string& received) {
    const size_t length = std::strlen(ending);
    char chunk[4096];
    while (received.size() < length ||
           received.compare(received.size() - length, length, ending) != 0) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        received.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Reads until `count` line feeds were received; false when the connection ends first.
bool readLines(int fd, size_t count, std::string& received) {
    char chunk[4096];
    while (static_cast<size_t>(std::count(received.begin(), received.end(), '\n')) < count) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        received.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// A connection that has read the banner, or -1.
int openSession(int port) {
    int fd = connectTo(port);
    std::string banner;
    if (fd < 0 || !readUntil(fd, "\r\n", banner) || banner.rfind("Kolbix Loader ", 0) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Microseconds per round trip; empty when the connection failed.
std::vector<double> roundTrips(int port, int count) {
    std::vector<double> micros;
    int fd = openSession(port);
    if (fd < 0)
        return micros;
    micros.reserve(static_cast<size_t>(count));
    std::string report;
    for (int i = 0; i < count; ++i) {
        report.clear();
        auto begin = Clock::now();
        if (::send(fd, "status\n", 7, MSG_NOSIGNAL) != 7 || !readUntil(fd, "EOT\n", report))
            break;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    ::close(fd);
    return micros;
}

// Microseconds per "dir:" + "file:" pair until both replies came; empty on failure.
std::vector<double> filePairs(int port, int count, const std::string& dir,
                              const std::string& name) {
    std::vector<double> micros;
    int fd = openSession(port);
    if (fd < 0)
        return micros;
    const std::string request = "dir:" + dir + "\nfile:" + name + "\n";
    std::string replies;
    for (int i = 0; i < count; ++i) {
        replies.clear();
        auto begin = Clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size()) ||
            !readLines(fd, 2, replies) || replies != "Ok\r\nOk\r\n")
            break;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    ::close(fd);
    return micros;
}

// The floor for a pair: a server that sends the banner and answers each line with "Ok" at
// once, on a loopback port of its own, for one connection.
class FloorServer {
  public:
    FloorServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FloorServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

  private:
    void serve() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const char banner[] = "Kolbix Loader " KOLBIX_VERSION "\r\n";
        ::send(fd, banner, sizeof banner - 1, MSG_NOSIGNAL);
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            std::string replies;
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] == '\n')
                    replies += "Ok\r\n";
            }
            ::send(fd, replies.data(), replies.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

int findLoader() {
    for (uint16_t port : kolbix::REMOTE_PORTS) {
        int fd = openSession(port);
        if (fd >= 0) {
            ::close(fd);
            return port;
        }
    }
    return 0;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--file-dir")
            options.fileDir = argv[i + 1];
        else if (name == "--file-name")
            options.fileName = argv[i + 1];
        if (name == "--port")
            options.port = value;
        else if (name == "--requests")
            options.requests = value;
        else if (name == "--clients")
            options.clients = value;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    const int port = options.port ? options.port : findLoader();
    if (!port) {
        std::fprintf(stderr, "no loader answers on its ports\n");
        return 1;
    }

    if (!options.fileDir.empty()) {
        const int pairs = std::min(options.requests, 1000);
        std::vector<double> micros = filePairs(port, pairs, options.fileDir, options.fileName);
        if (micros.size() != static_cast<size_t>(pairs)) {
            std::fprintf(stderr, "dir/file pairs failed after %zu (is the file readable?)\n",
                         micros.size());
            return 1;
        }
        std::printf("dir:+file:, 1 client: %d pairs, p50 %.0f us, p99 %.0f us\n", pairs,
                    percentile(micros, 0.50), percentile(micros, 0.99));
        FloorServer floor;
        std::vector<double> floorMicros =
            filePairs(floor.port(), pairs, options.fileDir, options.fileName);
        if (!floorMicros.empty()) {
            const double ratio = percentile(micros, 0.50) / percentile(floorMicros, 0.50);
            std::printf("dir:+file:, floor server: p50 %.0f us; loader/floor %.1f (limit %.1f)\n",
                        percentile(floorMicros, 0.50), ratio, FILE_PAIR_LIMIT);
        }
    }

    auto begin = Clock::now();
    std::vector<double> single = roundTrips(port, options.requests);
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (single.size() != static_cast<size_t>(options.requests)) {
        std::fprintf(stderr, "connection failed after %zu round trips\n", single.size());
        return 1;
    }
    std::printf("status, 1 client:  %d round trips, %.0f round trips/s, p50 %.0f us, p99 %.0f us\n",
                options.requests, options.requests / seconds, percentile(single, 0.50),
                percentile(single, 0.99));

    const int each = std::max(1, options.requests / options.clients);
    std::vector<std::vector<double>> results(static_cast<size_t>(options.clients));
    std::vector<std::thread> threads;
    begin = Clock::now();
    for (int i = 0; i < options.clients; ++i)
        threads.emplace_back([&, i] { results[static_cast<size_t>(i)] = roundTrips(port, each); });
    for (std::thread& thread : threads)
        thread.join();
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<double> all;
    for (const auto& result : results)
        all.insert(all.end(), result.begin(), result.end());
    if (all.size() != static_cast<size_t>(each * options.clients)) {
        std::fprintf(stderr, "a parallel client failed\n");
        return 1;
    }
    std::printf(
        "status, %d clients: %zu round trips, %.0f round trips/s, p50 %.0f us, p99 %.0f us\n",
        options.clients, all.size(), static_cast<double>(all.size()) / seconds,
        percentile(all, 0.50), percentile(all, 0.99));
    return 0;
}
