#pragma once
// Opening a file that someone named: only a regular file qualifies. A FIFO holds the open or
// the read until another program writes to it, and a device such as /dev/zero never ends; a
// program stuck there sees no timeout, and opening some devices at all has effects of its own
// (a serial port raises its control lines). Every file the programs open by name comes here.
#include <cstdint>
#include <string>

#include "base/unique_fd.h"
#include "firmware/file_stamp.h"

namespace kolbix {

struct RegularFile {
    UniqueFd fd;              // invalid when the file was not opened
    int64_t size = 0;         // what the open descriptor shows
    FileStamp stamp;          // likewise
    bool notRegular = false;  // not opened: the name is a FIFO, a device, a folder...
    int systemError = 0;      // not opened: errno of the call that failed
};

// The two opens are each system's own (file_access_linux.cpp, file_access_windows.cpp).

// Opens `path` read-only.
RegularFile openRegularFile(const std::string& path);

// Opens `path` to append to, created with mode 0644 (less the umask) when there is none.
RegularFile openRegularFileToAppend(const std::string& path);

// Why a file was not opened, for a line that says so: "not a regular file" or the system's
// word (strerror).
std::string whyNotOpened(const RegularFile& file);

}  // namespace kolbix
