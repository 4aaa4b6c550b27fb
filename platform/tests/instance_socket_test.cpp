// Holding an abstract socket name against a second holder: of the same user, of another user
// (a child that drops to uid 65534, so those cases need root), and one that only bound it.
#include "platform/instance_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace kolbix::platform {
namespace {

constexpr uid_t OTHER_UID = 65534;

std::string uniqueName(const char* what) {
    return std::string("kolbix-test-") + what + "-" + std::to_string(::getpid());
}

struct Held {
    int fd = -1;
    NameHolder holder = NameHolder::Unknown;
    explicit Held(const std::string& name) { holder = holdAbstractName(name, &fd); }
    ~Held() {
        if (fd >= 0)
            ::close(fd);
    }
};

TEST(InstanceSocketTest, TheFirstHoldsTheNameTheSecondOfTheSameUserIsToldSoUntilItIsFreed) {
    std::string name = uniqueName("same");
    {
        Held first(name);
        ASSERT_EQ(first.holder, NameHolder::Us);
        ASSERT_GE(first.fd, 0);
        Held second(name);
        EXPECT_EQ(second.holder, NameHolder::SameUser);
        EXPECT_LT(second.fd, 0);
    }
    Held again(name);  // nothing of the first is left behind
    EXPECT_EQ(again.holder, NameHolder::Us);
}

TEST(InstanceSocketTest, AskingConnectionsThatAreDroppedNeverFillTheQueue) {
    std::string name = uniqueName("queue");
    Held first(name);
    ASSERT_EQ(first.holder, NameHolder::Us);
    // More than any listen queue holds: an undropped queue would refuse the later ones.
    for (int i = 0; i < 6000; ++i) {
        Held later(name);
        ASSERT_EQ(later.holder, NameHolder::SameUser) << "start " << i;
        if (i % 64 == 63)
            dropWaitingConnections(first.fd);
    }
}

// A child of another uid takes the name (and listens, or only binds), tells the parent through
// a pipe and holds it until the parent closes the pipe.
pid_t otherUserHolds(const std::string& name, bool listens, int* release) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        if (::setgid(OTHER_UID) != 0 || ::setuid(OTHER_UID) != 0)
            _exit(10);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
            _exit(11);
        if (listens && ::listen(fd, 8) != 0)
            _exit(12);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1)
            _exit(13);
        ssize_t ignored = ::read(hold[0], &byte, 1);  // until the parent lets go
        (void)ignored;
        _exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    bool held = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    *release = hold[1];
    if (!held) {
        ::close(hold[1]);
        *release = -1;
    }
    return child;
}

TEST(InstanceSocketTest, ANamePlantedByAnotherUserIsNeverTakenForOurs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hold the name under another uid";
    const struct {
        const char* what;
        bool listens;
        NameHolder expected;
    } cases[] = {
        {"listening", true, NameHolder::AnotherUser},
        {"bound-only", false, NameHolder::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = uniqueName(c.what);
        int release = -1;
        pid_t child = otherUserHolds(name, c.listens, &release);
        ASSERT_GT(child, 0);
        ASSERT_GE(release, 0) << "the other user's child could not take the name";
        Held mine(name);
        EXPECT_EQ(mine.holder, c.expected);
        EXPECT_LT(mine.fd, 0);
        ::close(release);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
}  // namespace kolbix::platform
