// Who holds a node's flock: the parser of /proc/locks as a table (the reader against a real
// lock is lock_holder_linux_test.cpp).
#include "platform/lock_holder.h"

#include <gtest/gtest.h>

#include <string>

namespace kolbix::platform {
namespace {

// A board's node on devtmpfs (device 0:5), inode 1042.
const LockedFile NODE{0x0, 0x5, 1042};

TEST(LockHolder, TheTableOfLocksNamesTheFlockHolderOfTheFile) {
    struct Case {
        const char* name;
        std::string table;
        int pid;
    };
    const Case cases[] = {
        {"exclusive flock", "1: FLOCK  ADVISORY  WRITE 4321 00:05:1042 0 EOF\n", 4321},
        {"shared flock", "7: FLOCK  ADVISORY  READ  99 00:05:1042 0 EOF\n", 99},
        {"among other files' locks",
         "1: POSIX  ADVISORY  WRITE 812 08:01:1042 0 EOF\n"    // same inode, another filesystem
         "2: FLOCK  ADVISORY  WRITE 813 00:05:10420 0 EOF\n"   // another inode
         "3: FLOCK  ADVISORY  WRITE 814 00:15:1042 0 EOF\n"    // minor in hexadecimal: 21
         "4: FLOCK  ADVISORY  WRITE 4321 00:05:1042 0 EOF\n",  // the node
         4321},
        {"a waiter is not the holder",
         "1: FLOCK  ADVISORY  WRITE 4321 00:05:1042 0 EOF\n"
         "1: -> FLOCK  ADVISORY  WRITE 555 00:05:1042 0 EOF\n",
         4321},
        {"only the waiter left", "1: -> FLOCK  ADVISORY  WRITE 555 00:05:1042 0 EOF\n", 0},
        {"POSIX and OFD locks do not keep a flock out",
         "1: POSIX  ADVISORY  WRITE 812 00:05:1042 0 EOF\n"
         "2: OFDLCK ADVISORY  WRITE -1 00:05:1042 0 EOF\n",
         0},
        {"a pid the reader's namespace cannot see",
         "1: FLOCK  ADVISORY  WRITE 0 00:05:1042 0 EOF\n", 0},
        {"a lease", "1: LEASE  ACTIVE    READ  77 00:05:1042 0 EOF\n", 0},
        {"no inode", "1: FLOCK  ADVISORY  WRITE 77 <none>:0 0 EOF\n", 0},
        {"cut short", "1: FLOCK  ADVISORY  WRITE 4321\n", 0},
        {"no trailing line feed", "1: FLOCK  ADVISORY  WRITE 4321 00:05:1042 0 EOF", 4321},
        {"empty", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flockHolderIn(c.table, NODE), c.pid) << c.name;
    EXPECT_EQ(
        flockHolderIn("1: FLOCK  ADVISORY  WRITE 8 fd:1a:7 0 EOF\n", LockedFile{0xfd, 0x1a, 7}), 8)
        << "device numbers of two hexadecimal digits";
}

}  // namespace
}  // namespace kolbix::platform
