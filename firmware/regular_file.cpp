#include "firmware/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/retry_eintr.h"

namespace kolbix {

namespace {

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
    if (::fstat(file.fd.get(), &file.status) != 0)
        return refused(false, errno);
    if (!S_ISREG(file.status.st_mode))
        return refused(true, 0);
    // A regular file never blocks, but whoever reads or writes it should not have to know.
    const int status = ::fcntl(file.fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(file.fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return refused(false, errno);
    return file;
}

}  // namespace

RegularFile openRegularFile(const std::string& path) {
    return openChecked(path, O_RDONLY, false);
}

RegularFile openRegularFileToAppend(const std::string& path) {
    return openChecked(path, O_WRONLY | O_CREAT | O_APPEND, true);
}

std::string whyNotOpened(const RegularFile& file) {
    if (file.notRegular)
        return "not a regular file";
    return std::strerror(file.systemError);
}

}  // namespace kolbix
