/*
 * Checks ownership of real descriptors by asking the kernel whether a number is still open after
 * moves, self-moves, reset() and release(). Pipe only creates the two descriptors and has no
 * destructor to close them, so their lifetime is decided by the UniqueFd under test.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace kolbix {
namespace {

bool isOpen(int fd) {
    // F_GETFD changes nothing and fails on a closed descriptor; the answer is about the number, so
    // it misleads once the number is reused.
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
};

TEST(UniqueFdTest, ClosesWhatItOwnsExactlyOnce) {
    Pipe pipe;
    {
        UniqueFd owner(pipe.read);
        UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(moved.get(), pipe.read);
        EXPECT_TRUE(isOpen(pipe.read));
    }
    EXPECT_FALSE(isOpen(pipe.read));
    {
        UniqueFd first(pipe.write);
        UniqueFd second;
        second = std::move(first);
        UniqueFd& alias = second;
        second = std::move(alias);  // a self-move keeps the descriptor
        EXPECT_TRUE(isOpen(pipe.write));
    }
    EXPECT_FALSE(isOpen(pipe.write));
}

TEST(UniqueFdTest, ResetAndReleaseHandOwnershipOver) {
    Pipe pipe;
    UniqueFd owner(pipe.read);
    owner.reset(pipe.write);
    EXPECT_FALSE(isOpen(pipe.read));
    EXPECT_TRUE(isOpen(pipe.write));
    owner.reset(pipe.write);  // the same descriptor again is not closed under itself
    EXPECT_TRUE(isOpen(pipe.write));
    const int released = owner.release();
    EXPECT_FALSE(owner.valid());
    { UniqueFd gone = std::move(owner); }
    // owner was already empty when it was moved into gone, so that destructor had nothing to
    // close.
    EXPECT_TRUE(isOpen(released));
    ::close(released);
}

}  // namespace
}  // namespace kolbix
