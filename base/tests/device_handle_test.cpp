/*
 * Checks that a descriptor is closed once through the closer it came with, whether scope end, move
 * assignment or an explicit close() ends it; a fake closer records the numbers in order.
 */
#include "base/device_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kolbix {
namespace {

class RecordingCloser final : public HandleCloser {
  public:
    void closeHandle(int fd) override { closed.push_back(fd); }
    std::vector<int> closed;
};

TEST(DeviceHandle, ClosesThroughItsOpenerExactlyOnce) {
    RecordingCloser opener;
    {
        DeviceHandle first(&opener, 7);
        DeviceHandle moved(std::move(first));
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(first.fd(), -1);
        EXPECT_EQ(moved.fd(), 7);
        first.close();  // an empty handle closes nothing
        EXPECT_TRUE(opener.closed.empty());
    }
    // Only moved still held 7 at the end of the scope; first was empty, so its destructor added
    // nothing.
    EXPECT_EQ(opener.closed, std::vector<int>{7});

    DeviceHandle held(&opener, 8);
    held = DeviceHandle(&opener, 9);  // taking another closes the one held
    EXPECT_EQ(opener.closed, (std::vector<int>{7, 8}));
    DeviceHandle& alias = held;
    held = std::move(alias);  // a self-move keeps it
    EXPECT_EQ(held.fd(), 9);
    held.close();
    held.close();
    EXPECT_EQ(opener.closed, (std::vector<int>{7, 8, 9}));
}

}  // namespace
}  // namespace kolbix
