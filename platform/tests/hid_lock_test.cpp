// The node lock on a plain file, which takes flock as a hidraw node does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/linux/hid_io.h"

namespace kolbix::platform {
namespace {

TEST(HidNodeLock, TwoOpensOfOneNodeExcludeEachOtherUntilTheHolderCloses) {
    char path[] = "/tmp/hid_lock_test.XXXXXX";
    const int created = ::mkstemp(path);
    ASSERT_GE(created, 0);
    ::close(created);
    const int holder = openHidNode(path, false);
    const int other = openHidNode(path, true);
    ASSERT_GE(holder, 0);
    ASSERT_GE(other, 0);

    EXPECT_EQ(lockHidNode(holder), 0);
    EXPECT_EQ(lockHidNode(holder), 0) << "the holder may ask again";
    errno = 0;
    EXPECT_EQ(lockHidNode(other), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);

    closeHidNode(holder);
    EXPECT_EQ(lockHidNode(other), 0) << "closing the holder's descriptor lets go";
    closeHidNode(other);
    ::unlink(path);
}

}  // namespace
}  // namespace kolbix::platform
