#include "gateway/report_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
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
