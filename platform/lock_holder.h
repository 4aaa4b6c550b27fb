#pragma once
// Who holds the flock on a file: a board's node that another program keeps locked, named by
// its pid and program so that the user knows whom to ask. The kernel's table of locks
// (/proc/locks) gives the pid and the file of each lock, and /proc/PID/comm the program; both
// can be read by every user.
#include <cstdint>
#include <string>

namespace kolbix::platform {

// A file as /proc/locks names it: the device of the filesystem it lies in (st_dev, not the
// device a node stands for) and its inode.
struct LockedFile {
    unsigned major = 0;
    unsigned minor = 0;
    uint64_t inode = 0;
};

struct LockHolder {
    int pid = 0;          // 0: no holder found
    std::string program;  // its /proc/PID/comm; "" when that could not be read
};

// The pid of the first process that holds a flock (shared or exclusive) on `file`, from the text
// of /proc/locks; 0 when none does. Waiters and POSIX or OFD locks do not count: only a flock
// keeps a board's node from another flock.
int flockHolderIn(const std::string& procLocks, const LockedFile& file);

// The holder of a flock on `path`; pid 0 when none is found (the lock is gone, or the path or
// the table cannot be read).
LockHolder flockHolderOf(const std::string& path);

}  // namespace kolbix::platform
