// The reader of /proc/locks against a lock this test takes itself on a plain file.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/lock_holder.h"

namespace kolbix::platform {
namespace {

std::string ownProgram() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(LockHolder, TheHolderOfARealFlockIsNamedByPidAndProgram) {
    char path[] = "/tmp/lock_holder_test.XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flockHolderOf(path).pid, 0) << "nobody holds it yet";
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const LockHolder holder = flockHolderOf(path);
    EXPECT_EQ(holder.pid, ::getpid());
    EXPECT_EQ(holder.program, ownProgram());
    EXPECT_FALSE(holder.program.empty());
    ::close(fd);
    EXPECT_EQ(flockHolderOf(path).pid, 0) << "let go";
    ::unlink(path);
    EXPECT_EQ(flockHolderOf(path).pid, 0) << "gone";
}

}  // namespace
}  // namespace kolbix::platform
