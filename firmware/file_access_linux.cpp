#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/retry_eintr.h"
#include "firmware/file_stamp.h"
#include "firmware/regular_file.h"

namespace kolbix {

namespace {

int64_t nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStamp stampOf(const struct stat& status) {
    FileStamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = nanoseconds(status.st_mtim);
    stamp.changedNs = nanoseconds(status.st_ctim);
    return stamp;
}

RegularFile refused(bool notRegular, int systemError) {
    RegularFile file;
    file.notRegular = notRegular;
    file.systemError = systemError;
    return file;
}

// The name is looked at before the open, so that no device is opened at all, and the
// descriptor after it, in case the name has been given to something else in between; the
// open does not wait (a FIFO's reader or writer, a serial port's carrier) in that case either.
RegularFile openChecked(const std::string& path, int flags, bool mayCreate) {
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) {
        if (!(mayCreate && errno == ENOENT))
            return refused(false, errno);
    } else if (!S_ISREG(named.st_mode)) {
        return refused(true, 0);
    }
    RegularFile file;
    file.fd.reset(retryEintr(
        [&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644); }));
    if (!file.fd.valid())
        return refused(false, errno);
    struct stat status;
    if (::fstat(file.fd.get(), &status) != 0)
        return refused(false, errno);
    if (!S_ISREG(status.st_mode))
        return refused(true, 0);
    // A regular file never blocks, but whoever reads or writes it should not have to know.
    const int statusFlags = ::fcntl(file.fd.get(), F_GETFL);
    if (statusFlags < 0 || ::fcntl(file.fd.get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        return refused(false, errno);
    file.size = status.st_size;
    file.stamp = stampOf(status);
    return file;
}

}  // namespace

RegularFile openRegularFile(const std::string& path) {
    return openChecked(path, O_RDONLY, false);
}

RegularFile openRegularFileToAppend(const std::string& path) {
    return openChecked(path, O_WRONLY | O_CREAT | O_APPEND, true);
}

bool stampOfPath(const std::string& path, FileStamp* stamp) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return false;
    *stamp = stampOf(status);
    return true;
}

}  // namespace kolbix
