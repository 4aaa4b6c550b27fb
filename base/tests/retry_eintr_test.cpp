/*
 * Runs retryEintr over a table of scripted failures and compares the result, the number of calls
 * and, where the call fails, the errno left for the caller.
 */
#include "base/retry_eintr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace kolbix {
namespace {

// A call that fails with the given errno values in turn, then returns its result.
struct ScriptedCall {
    std::vector<int> failures;
    long result;
    size_t calls = 0;
    long operator()() {
        if (calls < failures.size()) {
            errno = failures[calls++];
            return -1;
        }
        ++calls;
        return result;
    }
};

TEST(RetryEintrTest, RepeatsOnlyWhileInterrupted) {
    struct Case {
        std::vector<int> failures;
        long result;
        long expected;
        size_t expectedCalls;
        int expectedErrno;
    };
    // In the last row EINTR is repeated and EIO is returned, so two calls are made and the
    // scripted 5 is not reached.
    const Case cases[] = {
        {{}, 7, 7, 1, 0},
        {{EINTR, EINTR}, 0, 0, 3, 0},
        {{EAGAIN}, 5, -1, 1, EAGAIN},
        {{EINTR, EIO}, 5, -1, 2, EIO},
    };
    for (const Case& c : cases) {
        ScriptedCall call{c.failures, c.result};
        errno = 0;
        // Captured by reference, so the calls are counted in the object checked below.
        EXPECT_EQ(retryEintr([&] { return call(); }), c.expected);
        EXPECT_EQ(call.calls, c.expectedCalls);
        if (c.expected < 0) {
            EXPECT_EQ(errno, c.expectedErrno);
        }
    }
}

}  // namespace
}  // namespace kolbix
