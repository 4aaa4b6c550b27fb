#include "gateway/report_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolbix {
namespace {

using std::chrono::milliseconds;

const uint8_t REPORT[4] = {0, 1, 2, 3};

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
    }
    ~Pipe() {
        ::close(readEnd);
        if (writeEnd >= 0) {
            ::close(writeEnd);
        }
    }
};

TEST(BoundedReportWriter, ReportsWhetherTheWholeReportWasWritten) {
    struct Case {
        const char* name;
        ssize_t written;
        bool expected;
    };
    for (const Case& c :
         std::vector<Case>{{"whole report", 4, true}, {"failed", -1, false}, {"short", 2, false}}) {
        Pipe pipe;
        std::vector<uint8_t> seen;
        BoundedReportWriter writer(milliseconds(5000),
                                   [&](int, const uint8_t* report, size_t length) {
                                       seen.assign(report, report + length);
                                       return c.written;
                                   });
        EXPECT_EQ(writer.write(pipe.writeEnd, REPORT, sizeof REPORT), c.expected) << c.name;
        EXPECT_EQ(seen, std::vector<uint8_t>(REPORT, REPORT + 4)) << c.name;
    }
}

// A write that hangs in the kernel, released by the test.
struct HangingWrite {
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    std::atomic<int> calls{0};

    ReportWriteFunction function() {
        return [this](int fd, const uint8_t* report, size_t length) {
            if (calls++ == 0) {
                released.wait();
            }
            return ::write(fd, report, length);
        };
    }
};

TEST(BoundedReportWriter, AHangingWriteRunsOutOfTimeAndBlocksNoLaterWrite) {
    Pipe pipe;
    HangingWrite hanging;
    BoundedReportWriter writer(milliseconds(50), hanging.function());

    EXPECT_FALSE(writer.write(pipe.writeEnd, REPORT, sizeof REPORT)) << "ran out of time";
    // While the first write is still in the kernel, later ones fail without joining it.
    EXPECT_FALSE(writer.write(pipe.writeEnd, REPORT, sizeof REPORT));
    EXPECT_EQ(hanging.calls.load(), 1);

    // The caller is free to close its descriptor: the late write still reaches the device.
    ::close(pipe.writeEnd);
    int fdCopy = ::fcntl(pipe.readEnd, F_DUPFD_CLOEXEC, 0);  // takes the number just freed
    hanging.release.set_value();
    uint8_t got[4] = {};
    EXPECT_EQ(::read(pipe.readEnd, got, sizeof got), 4);
    EXPECT_EQ(got[3], 3);
    ::close(fdCopy);

    // Once the late write is back, the writer serves again.
    Pipe second;
    pipe.writeEnd = -1;
    bool served = false;
    for (int attempt = 0; attempt < 200 && !served; ++attempt) {
        served = writer.write(second.writeEnd, REPORT, sizeof REPORT);
        if (!served) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    EXPECT_TRUE(served);
}

// A chunk of four 4-byte reports, each telling its place: {i, i, i, i}.
constexpr size_t CHUNK_REPORTS = 4;
std::vector<uint8_t> chunkOf(size_t count, uint8_t first) {
    std::vector<uint8_t> reports;
    for (size_t i = 0; i < count; ++i) {
        reports.insert(reports.end(), 4, static_cast<uint8_t>(first + i));
    }
    return reports;
}

// What the board has taken so far, by the first byte of each report.
std::vector<uint8_t> takenFrom(int readEnd) {
    std::vector<uint8_t> taken;
    uint8_t report[4];
    while (::read(readEnd, report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
        taken.push_back(report[0]);
    }
    return taken;
}

// The board stops taking reports at report k of a chunk, by failing it or by leaving it in
// the kernel past the limit: the reports before k are written, the rest never are, and once the
// board takes reports again the next chunk goes through whole.
TEST(BoundedReportWriter, AReportThatFailsOrStallsEndsItsChunk) {
    for (bool stalls : {false, true}) {
        for (size_t k : {size_t(0), size_t(2), CHUNK_REPORTS - 1}) {
            std::string name =
                std::string(stalls ? "stall" : "failure") + " at report " + std::to_string(k);
            Pipe pipe;
            ::fcntl(pipe.readEnd, F_SETFL, O_NONBLOCK);
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            std::atomic<size_t> calls{0};
            BoundedReportWriter writer(
                milliseconds(50), [&](int fd, const uint8_t* report, size_t length) -> ssize_t {
                    if (calls++ == k) {
                        if (!stalls) {
                            return -1;
                        }
                        released.wait();
                    }
                    return ::write(fd, report, length);
                });
            std::vector<uint8_t> chunk = chunkOf(CHUNK_REPORTS, 0);
            EXPECT_EQ(writer.writeReports(pipe.writeEnd, chunk.data(), 4, CHUNK_REPORTS), k)
                << name;
            std::vector<uint8_t> firsts;
            for (size_t i = 0; i < k; ++i) {
                firsts.push_back(static_cast<uint8_t>(i));
            }
            EXPECT_EQ(takenFrom(pipe.readEnd), firsts) << name;

            if (stalls) {
                // Behind the stuck report, a later chunk is dropped at once.
                EXPECT_EQ(writer.writeReports(pipe.writeEnd, chunk.data(), 4, CHUNK_REPORTS), 0u)
                    << name;
                EXPECT_EQ(calls.load(), k + 1) << name;
                release.set_value();
            }
            std::vector<uint8_t> next = chunkOf(CHUNK_REPORTS, 10);
            size_t written = 0;
            for (int attempt = 0; attempt < 200 && written == 0; ++attempt) {
                written = writer.writeReports(pipe.writeEnd, next.data(), 4, CHUNK_REPORTS);
                if (written == 0) {
                    std::this_thread::sleep_for(milliseconds(5));
                }
            }
            EXPECT_EQ(written, CHUNK_REPORTS) << name;
            // The stuck report lands when the kernel lets it go; nothing after it in its chunk.
            std::vector<uint8_t> after =
                stalls ? std::vector<uint8_t>{uint8_t(k)} : std::vector<uint8_t>{};
            for (uint8_t i = 10; i < 10 + CHUNK_REPORTS; ++i) {
                after.push_back(i);
            }
            EXPECT_EQ(takenFrom(pipe.readEnd), after) << name;
        }
    }
}

// The limit holds for each report, not for the chunk: a board that takes every report in good
// time gets the whole chunk, however long it takes all together.
TEST(BoundedReportWriter, EachReportOfAChunkHasTheWholeLimit) {
    Pipe pipe;
    BoundedReportWriter writer(milliseconds(200), [](int fd, const uint8_t* report, size_t length) {
        std::this_thread::sleep_for(milliseconds(60));
        return ::write(fd, report, length);
    });
    std::vector<uint8_t> chunk = chunkOf(CHUNK_REPORTS + 1, 0);
    EXPECT_EQ(writer.writeReports(pipe.writeEnd, chunk.data(), 4, CHUNK_REPORTS + 1),
              CHUNK_REPORTS + 1);
    uint8_t got[4 * (CHUNK_REPORTS + 1)] = {};
    EXPECT_EQ(::read(pipe.readEnd, got, sizeof got), static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(std::vector<uint8_t>(got, got + sizeof got), chunk) << "in order";
    EXPECT_EQ(writer.writeReports(pipe.writeEnd, chunk.data(), 4, 0), 0u) << "an empty chunk";
}

TEST(BoundedReportWriter, DestroyingItWaitsForAWriteStillInTheKernel) {
    Pipe pipe;
    HangingWrite hanging;
    auto writer = std::make_unique<BoundedReportWriter>(milliseconds(20), hanging.function());
    EXPECT_FALSE(writer->write(pipe.writeEnd, REPORT, sizeof REPORT));
    std::thread releaser([&hanging] {
        std::this_thread::sleep_for(milliseconds(50));
        hanging.release.set_value();
    });
    writer.reset();  // must neither crash nor leave the helper thread touching freed memory
    releaser.join();
    uint8_t got[4] = {};
    EXPECT_EQ(::read(pipe.readEnd, got, sizeof got), 4);
}

}  // namespace
}  // namespace kolbix
