// Board <-> client figures of kolbix_gateway next to a plain program on the same hidraw node,
// in one run: board->client throughput and latency with 1, 10 and 100 clients, and
// client->board reports per second. The board is a uhid device with the stream interface, so
// this runs as root where /dev/uhid exists (bench/gateway_bench.sh runs it in the test VM).
//   gateway_bench GATEWAY_PROGRAM [--seconds S] [--samples N] [--rounds R]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t REPORT_SIZE = 32;
constexpr uint16_t GATEWAY_PORT = 28541;
// Bytes that connectClient() takes off a new connection before handing it over, so that they do
// not count as report data.
constexpr size_t BANNER_SIZE = 14;
// Reports in flight at once, under what the path buffers so that nothing is dropped and the
// rate is what it sustains: a hidraw reader buffers 64 input reports, uhid's output queue
// holds 32 events.
constexpr long INPUT_WINDOW = 48;
constexpr long OUTPUT_WINDOW = 16;

const uint8_t STREAM_DESCRIPTOR[] = {0x06, 0xC9, 0xFF, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00,
                                     0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x20, 0x09, 0x75,
                                     0x81, 0x02, 0x95, 0x20, 0x09, 0x76, 0x91, 0x02, 0xC0};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the text of the current errno, so call it right after the failing call. Being noreturn,
// it also lets startGateway() end without a return value.
[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// ---- the board: a uhid device ----

int createBoard() {
    // The device lives as long as this descriptor is open, so main() holds it through all rounds.
    int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fail("open /dev/uhid");
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char*>(event.u.create2.name), "gateway bench board");
    // boardNode() recognises the device by this string, which appears as HID_UNIQ in its uevent;
    // the two have to agree.
    std::strcpy(reinterpret_cast<char*>(event.u.create2.uniq), "GWBENCH");
    event.u.create2.rd_size = sizeof STREAM_DESCRIPTOR;
    std::memcpy(event.u.create2.rd_data, STREAM_DESCRIPTOR, sizeof STREAM_DESCRIPTOR);
    event.u.create2.bus = 3;  // USB
    event.u.create2.vendor = 0x16C0;
    event.u.create2.product = 0x0486;
    event.u.create2.version = 0x0100;
    if (::write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
        fail("UHID_CREATE2");
    }
    return fd;
}

void boardSends(int board, const uint8_t* data) {
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = REPORT_SIZE;
    std::memcpy(event.u.input2.data, data, REPORT_SIZE);
    // The event is written only up to the end of the report: the offset of the data array plus 32
    // bytes, not the array's full capacity.
    size_t length = offsetof(uhid_event, u.input2.data) + REPORT_SIZE;
    if (::write(board, &event, length) != static_cast<ssize_t>(length)) {
        fail("UHID_INPUT2");
    }
}

// Takes the board's waiting events; returns how many were output reports.
long boardOutputs(int board, int timeoutMs) {
    long outputs = 0;
    pollfd p{board, POLLIN, 0};
    // Only the first poll waits. After one event the timeout drops to 0, so the loop empties the
    // queue and returns; events that are not output reports are consumed without being counted.
    while (::poll(&p, 1, timeoutMs) > 0) {
        uhid_event event;
        if (::read(board, &event, sizeof event) <= 0) {
            break;
        }
        outputs += event.type == UHID_OUTPUT;
        timeoutMs = 0;
    }
    return outputs;
}

// Waits for the board's next event of the given type (UHID_OPEN when a reader opens it).
bool boardWaitsFor(int board, uint32_t type, double seconds) {
    Clock::time_point start = Clock::now();
    // Events of other types are read and dropped, so callers have to wait for events in the order
    // they happen: an open skipped here cannot be waited for later. The 100 ms poll bounds how far
    // the wait can run past its deadline.
    while (secondsSince(start) < seconds) {
        pollfd p{board, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            uhid_event event;
            if (::read(board, &event, sizeof event) > 0 && event.type == type) {
                return true;
            }
        }
    }
    return false;
}

std::string boardNode() {
    // The node can appear some time after the create request has been accepted, so the directory
    // is searched up to 500 times with 10 ms between, about 5 seconds in all. The result is empty
    // if it does not turn up.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (DIR* dir = ::opendir("/sys/class/hidraw")) {
            while (dirent* entry = ::readdir(dir)) {
                // Entries without such a file, "." and ".." among them, give a stream that fails
                // to open and yields no lines.
                std::ifstream uevent(std::string("/sys/class/hidraw/") + entry->d_name +
                                     "/device/uevent");
                std::string line;
                while (std::getline(uevent, line)) {
                    if (line == "HID_UNIQ=GWBENCH") {
                        ::closedir(dir);
                        return std::string("/dev/") + entry->d_name;
                    }
                }
            }
            ::closedir(dir);
        }
        ::usleep(10000);
    }
    return "";
}

// ---- readers: the plain program's hidraw fd, or the gateway's clients ----

struct Readers {
    // fds and bytes grow together: one index means the same reader in both, and epoll hands that
    // index back.
    std::vector<int> fds;
    std::vector<long> bytes;  // received so far, per reader
    bool stream = false;      // sockets: count bytes; hidraw: one read is one report
    int epoll = -1;

    void add(int fd) {
        if (epoll < 0) {
            epoll = ::epoll_create1(EPOLL_CLOEXEC);
        }
        epoll_event event{};
        event.events = EPOLLIN;
        // The index this reader is about to get, so it has to be taken before push_back().
        event.data.u64 = fds.size();
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
        fds.push_back(fd);
        bytes.push_back(0);
    }
    long slowestReports() const {
        // Counts whole reports of the reader that is furthest behind: with 100 and 70 bytes
        // received, the result is 70 / 32 = 2. There must be at least one reader, since the
        // minimum of an empty list cannot be dereferenced.
        long least = *std::min_element(bytes.begin(), bytes.end());
        return least / static_cast<long>(REPORT_SIZE);
    }
    // Reads what is waiting, waiting at most timeoutMs for the first.
    void take(int timeoutMs) {
        // Room for more events than the largest client count, 100, so one pass can serve every
        // reader that is ready.
        epoll_event ready[128];
        int count = ::epoll_wait(epoll, ready, 128, timeoutMs);
        uint8_t buffer[65536];
        for (int i = 0; i < count; ++i) {
            size_t reader = ready[i].data.u64;
            // A socket read may return several reports or part of one, so bytes are added up. A
            // hidraw read returns a single report, which counts as 32 bytes below.
            ssize_t n = ::read(fds[reader], buffer, stream ? sizeof buffer : REPORT_SIZE + 1);
            if (n > 0) {
                bytes[reader] += stream ? n : static_cast<long>(REPORT_SIZE);
            }
        }
    }
};

Readers plainReader(const std::string& node) {
    Readers readers;
    // Opened for writing too, because measurePlain() sends its output reports through the same
    // descriptor.
    int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fail(node.c_str());
    }
    readers.add(fd);
    return readers;
}

// Returns -1 when the connection cannot be made, which lets startGateway() try again. A connection
// that ends before its banner is complete stops the whole run instead.
int connectClient() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(GATEWAY_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this, Nagle's algorithm could hold back a 32-byte report while earlier data is
    // unacknowledged, and the client to board rate would measure that delay.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char banner[BANNER_SIZE];
    size_t got = 0;
    // recv() may deliver the banner in pieces. Any byte left behind would be added to this
    // reader's total and shift its report count.
    while (got < BANNER_SIZE) {
        ssize_t n = ::recv(fd, banner + got, BANNER_SIZE - got, 0);
        if (n <= 0) {
            fail("banner");
        }
        got += static_cast<size_t>(n);
    }
    return fd;
}

Readers gatewayClients(int count) {
    Readers readers;
    readers.stream = true;
    for (int i = 0; i < count; ++i) {
        int fd = connectClient();
        if (fd < 0) {
            fail("connect to the gateway");
        }
        readers.add(fd);
    }
    return readers;
}

void closeAll(Readers& readers) {
    for (int fd : readers.fds) {
        ::close(fd);
    }
    ::close(readers.epoll);
}

// A plain relay: a child that reads the node and writes each report to one TCP connection,
// the least any bridge to a TCP client has to do.
Readers plainRelay(const std::string& node, pid_t* child) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname() writes it back into
    // address. The child inherits that address through fork(), and as the socket is already
    // listening by then, its connect() cannot come too early.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("relay listener");
    }
    *child = ::fork();
    // The child leaves through _exit(), so output buffered by the parent before fork() is not
    // flushed a second time.
    if (*child == 0) {
        int hid = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (hid < 0 || ::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(1);
        }
        uint8_t buffer[256];
        ssize_t n;
        while ((n = ::read(hid, buffer, sizeof buffer)) > 0) {
            if (::send(out, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                break;
            }
        }
        ::_exit(0);
    }
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0) {
        fail("relay accept");
    }
    Readers readers;
    readers.stream = true;
    readers.add(fd);
    return readers;
}

// ---- measurements ----

struct Figures {
    double reportsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
};

const uint8_t* payload() {
    static uint8_t data[REPORT_SIZE];
    for (size_t i = 0; i < REPORT_SIZE; ++i) {
        // The letters wrap after Z, so the 32 bytes are A to Z followed by A to F. Callers share
        // the one static buffer, which gets the same contents on each call.
        data[i] = static_cast<uint8_t>('A' + i % 26);
    }
    return data;
}

// Board -> readers at the rate the slowest reader sustains.
double boardToReadersRate(int board, Readers& readers, double seconds) {
    // The byte totals keep growing from one measurement to the next, so this one counts from where
    // it starts.
    long base = readers.slowestReports();
    long sent = 0;
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds) {
        // Tops up the window: with 48 reports outstanding nothing is sent, and once the slowest
        // reader has taken 10 more, 10 go out. Pacing by the slowest keeps the backlog of the
        // other readers within the window as well.
        while (sent - (readers.slowestReports() - base) < INPUT_WINDOW) {
            boardSends(board, payload());
            ++sent;
        }
        readers.take(100);
    }
    double elapsed = secondsSince(start);
    // Taken together with elapsed before the drain below, so reports still in flight are not
    // counted and the time spent draining them is not charged.
    long delivered = readers.slowestReports() - base;
    while (readers.slowestReports() - base < sent) {  // drain before the next figure
        readers.take(1000);
    }
    return delivered / elapsed;
}

// One report at a time, from the board until every reader has it.
void boardToReadersLatency(int board, Readers& readers, int samples, Figures* figures) {
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        // Relies on nothing being in flight, which the drain in boardToReadersRate() provides. A
        // leftover report would raise the count and end the sample early.
        long before = readers.slowestReports();
        Clock::time_point start = Clock::now();
        boardSends(board, payload());
        while (readers.slowestReports() == before) {
            readers.take(1000);
        }
        ms.push_back(secondsSince(start) * 1e3);
    }
    std::sort(ms.begin(), ms.end());
    // With 1000 samples these are entries 500 and 990 of the sorted list. Both indexes stay below
    // the size as long as there is one sample, and main() does not pass fewer.
    figures->p50Ms = ms[ms.size() / 2];
    figures->p99Ms = ms[ms.size() * 99 / 100];
}

Figures boardToReaders(int board, Readers& readers, double seconds, int samples) {
    Figures figures;
    // The rate has to come first: it leaves the path drained, as the latency samples need.
    figures.reportsPerSecond = boardToReadersRate(board, readers, seconds);
    boardToReadersLatency(board, readers, samples, &figures);
    return figures;
}

// Writer -> board output reports per second; write sends one report.
template <typename Write>
double writerToBoardRate(int board, double seconds, Write write) {
    long sent = 0;
    long arrived = 0;
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < seconds) {
        // The window opens again only when the board has seen reports arrive, so the rate is what
        // got through and not what the writer's calls accepted.
        while (sent - arrived < OUTPUT_WINDOW) {
            write();
            ++sent;
        }
        arrived += boardOutputs(board, 100);
    }
    double elapsed = secondsSince(start);
    double rate = arrived / elapsed;
    // Late reports are taken off the queue but not added to the rate. An arrival sets idle back,
    // while some 20 waits of 100 ms without one end the loop, so a lost report cannot hang the
    // run.
    for (int idle = 0; arrived < sent && idle < 20; ++idle) {
        long more = boardOutputs(board, 100);
        arrived += more;
        idle = more > 0 ? 0 : idle;
    }
    return rate;
}

pid_t startGateway(const char* program) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A connection with its full banner shows that the gateway is serving. Failed attempts are
    // repeated every 20 ms, up to 500 times, about 10 seconds. The probe is closed at once so that
    // it does not count as a client in the measurements.
    for (int attempt = 0; attempt < 500; ++attempt) {
        int fd = connectClient();
        if (fd >= 0) {
            ::close(fd);
            return pid;
        }
        ::usleep(20000);
    }
    fail("the gateway does not listen");
}

// Every figure of one round; the rounds interleave the plain program and the gateway so that
// a change of load on the machine touches both alike.
struct Round {
    Figures plainIn, relayIn;
    Figures gatewayIn[3];  // 1, 10, 100 clients
    double plainOut = 0, gatewayOut = 0;
};
// Indexed like Round::gatewayIn: entry k there holds the figures for CLIENT_COUNTS[k] clients.
constexpr int CLIENT_COUNTS[3] = {1, 10, 100};

void measurePlain(int board, const std::string& node, double seconds, int samples, Round* r) {
    Readers plain = plainReader(node);
    boardWaitsFor(board, UHID_OPEN, 5);
    r->plainIn = boardToReaders(board, plain, seconds, samples);
    // hidraw expects the report number in the first byte, 0 for a device that does not number its
    // reports, so 33 bytes carry 32 of payload.
    uint8_t report[REPORT_SIZE + 1] = {0};
    std::memcpy(report + 1, payload(), REPORT_SIZE);
    int fd = plain.fds[0];
    r->plainOut = writerToBoardRate(board, seconds, [fd, &report] {
        if (::write(fd, report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
            fail("hidraw write");
        }
    });
    closeAll(plain);
    // The kernel reports an open only when the device goes from no users to one, so this reader
    // has to be gone before the relay's open can show up as an event.
    boardWaitsFor(board, UHID_CLOSE, 5);

    pid_t child = -1;
    Readers relay = plainRelay(node, &child);
    // The child opens the node before it connects, so the open has already happened when
    // plainRelay() returns; this takes its event off the queue.
    boardWaitsFor(board, UHID_OPEN, 5);
    r->relayIn = boardToReaders(board, relay, seconds, samples);
    // A child blocked reading the node does not notice that its socket was closed, so it is ended
    // by a signal and then reaped.
    closeAll(relay);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    boardWaitsFor(board, UHID_CLOSE, 5);
}

void measureGateway(int board, const char* program, double seconds, int samples, Round* r) {
    pid_t gateway = startGateway(program);
    // startGateway() shows only that the gateway accepts clients. Reports sent before it has the
    // board open would reach no one, and the rate loop would wait for them without end.
    if (!boardWaitsFor(board, UHID_OPEN, 20)) {
        std::fprintf(stderr, "the gateway did not open the board\n");
        std::exit(1);
    }
    for (int k = 0; k < 3; ++k) {
        Readers readers = gatewayClients(CLIENT_COUNTS[k]);
        r->gatewayIn[k] = boardToReaders(board, readers, seconds, samples);
        // The opposite direction is measured with the single client, to stand beside the one plain
        // writer. On the socket a report is its 32 bytes, without the leading number that hidraw
        // takes.
        if (k == 0) {
            int fd = readers.fds[0];
            r->gatewayOut = writerToBoardRate(board, seconds, [fd] {
                // main() ignores SIGPIPE, so a connection dropped by the gateway ends in this
                // message and not in a silent death by signal.
                if (::send(fd, payload(), REPORT_SIZE, 0) != static_cast<ssize_t>(REPORT_SIZE)) {
                    fail("client send");
                }
            });
        }
        closeAll(readers);
    }
    ::kill(gateway, SIGTERM);
    ::waitpid(gateway, nullptr, 0);
    boardWaitsFor(board, UHID_CLOSE, 5);
}

template <typename Get>
double medianOf(const std::vector<Round>& rounds, Get get) {
    std::vector<double> values;
    for (const Round& r : rounds) {
        values.push_back(get(r));
    }
    std::sort(values.begin(), values.end());
    // The middle entry, without averaging: index 1 of 3 rounds, index 2 of 4, the upper of the two
    // middle ones. It needs at least one round, which main() ensures.
    return values[values.size() / 2];
}

template <typename Pick>
Figures medianFigures(const std::vector<Round>& rounds, Pick pick) {
    Figures f;
    // Each figure gets its own median, so the rate and the latencies in one row may come from
    // different rounds.
    f.reportsPerSecond = medianOf(rounds, [&](const Round& r) { return pick(r).reportsPerSecond; });
    f.p50Ms = medianOf(rounds, [&](const Round& r) { return pick(r).p50Ms; });
    f.p99Ms = medianOf(rounds, [&](const Round& r) { return pick(r).p99Ms; });
    return f;
}

void printRow(const char* name, const Figures& f, const Figures& plain) {
    // Ratio and added p50 are relative to the plain program, whose own row is compared with itself
    // and so shows 1.00 and 0.000.
    std::printf("%-30s %10.0f %7.2f %9.3f %9.3f %10.3f\n", name, f.reportsPerSecond,
                f.reportsPerSecond / plain.reportsPerSecond, f.p50Ms, f.p99Ms,
                f.p50Ms - plain.p50Ms);
}

void printTable(const std::vector<Round>& rounds) {
    Figures plain = medianFigures(rounds, [](const Round& r) { return r.plainIn; });
    std::printf(
        "board -> client: 32-byte input reports, up to %ld in flight; latency of one "
        "report until the last client has it; medians of %zu rounds\n",
        INPUT_WINDOW, rounds.size());
    std::printf("%-30s %10s %7s %9s %9s %10s\n", "", "reports/s", "ratio", "p50 ms", "p99 ms",
                "added p50");
    printRow("plain program on hidraw", plain, plain);
    printRow("plain relay to 1 TCP client",
             medianFigures(rounds, [](const Round& r) { return r.relayIn; }), plain);
    for (int k = 0; k < 3; ++k) {
        std::string name = "gateway, " + std::to_string(CLIENT_COUNTS[k]) + " client" +
                           (CLIENT_COUNTS[k] > 1 ? "s" : "");
        printRow(name.c_str(),
                 medianFigures(rounds, [k](const Round& r) { return r.gatewayIn[k]; }), plain);
    }
    double plainOut = medianOf(rounds, [](const Round& r) { return r.plainOut; });
    double gatewayOut = medianOf(rounds, [](const Round& r) { return r.gatewayOut; });
    std::printf("\nclient -> board: 33-byte output reports, up to %ld in flight\n", OUTPUT_WINDOW);
    std::printf("%-30s %10.0f %7.2f\n", "plain program on hidraw", plainOut, 1.0);
    std::printf("%-30s %10.0f %7.2f\n", "gateway, 1 client", gatewayOut, gatewayOut / plainOut);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: gateway_bench GATEWAY_PROGRAM [--seconds S] [--samples N] "
                     "[--rounds R]\n");
        return 2;
    }
    double seconds = 2;
    int samples = 1000;
    int roundCount = 3;
    // Options are read as name and value pairs after the program path. A last name without a value
    // is left out by i + 1 < argc, and an unknown name is skipped along with its value.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--samples") == 0) {
            // atoi() gives 0 for text that is not a number; raising it to 1 keeps the percentile
            // lookup from indexing an empty list.
            samples = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            roundCount = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    int board = createBoard();
    std::string node = boardNode();
    if (node.empty()) {
        fail("no hidraw node for the uhid board");
    }
    std::vector<Round> rounds(static_cast<size_t>(roundCount));
    for (Round& round : rounds) {
        measurePlain(board, node, seconds, samples, &round);
        measureGateway(board, argv[1], seconds, samples, &round);
    }
    printTable(rounds);
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    ::write(board, &destroy, sizeof destroy);
    return 0;
}
