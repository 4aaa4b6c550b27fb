#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "board_hidraw/hid_access.h"
#include "fake_bootloaders.h"

namespace kolbix {
namespace {

using fixtures::FakeHid;
using fixtures::LogCollector;
using Lines = std::vector<std::string>;

constexpr int64_t MS = 1000000;

// The steps share one mark and build on each other, so their order matters. In the last one
// 15.999999 ms have passed since 50 ms: 15 are returned and the mark stops at 65 ms, leaving the
// rest for a later call.
TEST(ElapsedMilliseconds, CarriesTheFractionToTheNextMeasurement) {
    int64_t mark = 100 * MS;
    struct Step {
        int64_t now;
        int64_t elapsed;
        int64_t markAfter;
    };
    const Step steps[] = {
        {100 * MS + MS / 2, 0, 100 * MS},  // below one millisecond
        {101 * MS + MS / 2, 1, 101 * MS},  // 1.5 ms: one whole, half carried
        {103 * MS, 2, 103 * MS},           // the carried half completes a millisecond
        {50 * MS, 0, 50 * MS},             // clock went back: restart from now
        {65 * MS + 999999, 15, 65 * MS},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(takeElapsedMs(&mark, step.now), step.elapsed) << step.now;
        EXPECT_EQ(mark, step.markAfter);
    }
}

TEST(HidWriteReport, RetriesARefusedReportForTheRetryTime) {
    struct Case {
        const char* what;
        int retryMs;
        int64_t sleepOvershootNs;
        int attempts;
    };
    const Case cases[] = {
        {"one attempt without retry time", 0, 0, 1},
        {"every 15 ms for 2.5 s", 2500, 0, 168},
        // Sleeps that overrun by 0.4 ms: whole milliseconds are carried, so the overruns add up.
        {"sleeps overrunning", 2500, 400000, 164},
        {"a retry time below one interval", 10, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCollector log;
        FakeHid hid;
        hid.sleepOvershootNs = c.sleepOvershootNs;
        const platform::Devices backend = hid.devices();
        HidAccess access;
        HidDevice device;
        device.handle = DeviceHandle(backend.hid, 10);
        const uint8_t report[131] = {};
        EXPECT_EQ(hidWriteReport(access, backend, &device, report, sizeof report, c.retryMs), -1);
        EXPECT_EQ(hid.writeAttempts, c.attempts);
        Lines expected(c.attempts - 1,
                       std::string(kolbix::platform::hidLogTag()) + "waiting for device");
        expected.push_back(std::string(kolbix::platform::hidLogTag()) + "  write failure, num = 0");
        EXPECT_EQ(log.lines, expected);
        EXPECT_EQ(hid.sleeps, std::vector<int>(c.attempts - 1, 15));
        EXPECT_FALSE(access.hidQuiet);
    }
}

TEST(HidWriteReport, AReportTakenLateSucceedsAndQuietensTheLog) {
    LogCollector log;
    FakeHid hid;
    hid.writesTakenFrom = 3;
    const platform::Devices backend = hid.devices();
    HidAccess access;
    HidDevice device;
    const uint8_t report[1089] = {};
    EXPECT_EQ(hidWriteReport(access, backend, &device, report, sizeof report, 2500), 0);
    EXPECT_EQ(hid.writeAttempts, 3);
    EXPECT_EQ(log.lines,
              Lines(2, std::string(kolbix::platform::hidLogTag()) + "waiting for device"));
    EXPECT_TRUE(access.hidQuiet);
}

TEST(HidWriteReport, AShortWriteFailsAndTheFirstFailureAfterQuietIsNotLogged) {
    LogCollector log;
    FakeHid hid;
    hid.refusedWriteResult = 100;
    const platform::Devices backend = hid.devices();
    HidAccess access;
    HidDevice device;
    const uint8_t report[131] = {};
    access.hidQuiet = true;  // as after a successful write
    EXPECT_EQ(hidWriteReport(access, backend, &device, report, sizeof report, 0), -1);
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(hidWriteReport(access, backend, &device, report, sizeof report, 0), -1);
    EXPECT_EQ(log.take(),
              Lines{std::string(kolbix::platform::hidLogTag()) + "  write failure, num = 100"});
}

TEST(HidWriteReport, AFailureKeepsTheReasonOfTheLastAttempt) {
    struct Case {
        const char* what;
        ssize_t refusedResult;
        bool withDevice;
        int expectedErrno;
    };
    const Case cases[] = {
        {"refused by the kernel", -1, true, ETIMEDOUT},
        {"a short write has no errno", 100, true, 0},
        {"no device", -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHid hid;
        hid.refusedWriteResult = c.refusedResult;
        const platform::Devices backend = hid.devices();
        HidAccess access;
        HidDevice device;
        const uint8_t report[131] = {};
        // A value the function does not produce here, so the two cases expecting 0 show that it
        // was really written, even when there is no device.
        int failureErrno = -7;
        EXPECT_EQ(hidWriteReport(access, backend, c.withDevice ? &device : nullptr, report,
                                 sizeof report, 30, &failureErrno),
                  -1);
        EXPECT_EQ(failureErrno, c.expectedErrno);
    }
}

// Each round costs 1000 ms for the write and 15 ms for the sleep. The time left goes from 2500 to
// 1485, 470 and -545, so the fourth attempt is the last. If sleeps alone counted, there would be
// 168 attempts of a second each.
TEST(HidWriteReport, ASlowWriteCallCountsAgainstTheRetryTime) {
    FakeHid hid;
    hid.writeCostNs = 1000 * MS;  // the kernel's own wait before it gives up
    const platform::Devices backend = hid.devices();
    HidAccess access;
    HidDevice device;
    const uint8_t report[1089] = {};
    EXPECT_EQ(hidWriteReport(access, backend, &device, report, sizeof report, 2500), -1);
    EXPECT_EQ(hid.writeAttempts, 4);
}

// Reports go out back to back while programming, and on some machines a clock read is a
// system call: a report taken at once reads the clock once, and without a retry time never.
TEST(HidWriteReport, AReportTakenAtOnceReadsTheClockAtMostOnce) {
    for (int retryMs : {0, 2500}) {
        SCOPED_TRACE(retryMs);
        FakeHid hid;
        hid.writesTakenFrom = 1;
        int clockReads = 0;
        // This clock stands still, so a retry loop would never run out of time. The test ends
        // because the first write is taken.
        hid.onMonotonicNs = [&clockReads] {
            ++clockReads;
            return int64_t{0};
        };
        const platform::Devices backend = hid.devices();
        HidAccess access;
        HidDevice device;
        const uint8_t report[1089] = {};
        EXPECT_EQ(hidWriteReport(access, backend, &device, report, sizeof report, retryMs), 0);
        EXPECT_EQ(clockReads, retryMs > 0 ? 1 : 0);
    }
}

}  // namespace
}  // namespace kolbix
