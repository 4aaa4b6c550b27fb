#pragma once
// When the firmware file need not be read again: what its status says of its contents.
#include <cstdint>
#include <string>

namespace kolbix {

struct FirmwareImage;

// The same file (device and inode) of the same size, not written since (modification time)
// and not changed in any other way (change time: every write, every setting of the
// modification time and every rename moves it to the present, and no program can set it
// back, so a copy tool that restores the modification time still shows).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
};

bool operator==(const FileStamp& a, const FileStamp& b);

// The stamp of the file at `path` now; false when it cannot be looked at. Each system has its
// own (file_access_linux.cpp, file_access_windows.cpp); times are nanoseconds since 1970 on
// the wall clock on both.
bool stampOfPath(const std::string& path, FileStamp* stamp);

// File times come from a clock that moves in ticks (a few milliseconds), so a write right
// after a read can carry the very times the read saw. A stamp is trusted only when its change
// time lies this far before the read began.
constexpr int64_t STAMP_SETTLE_NS = 100 * 1000 * 1000;

// The file last read into an image: what the next refresh compares with.
struct FileReadRecord {
    std::string path;
    const FirmwareImage* image = nullptr;  // the image it went into; none: nothing recorded
    FileStamp stamp;                       // as the read's descriptor saw it, before reading
    int byteCount = 0;                     // what the reader returned
    bool settled = false;                  // the stamp's change time was settled, see above
};

// True when the change time of `stamp` lies at least STAMP_SETTLE_NS before readStartNs
// (both on the wall clock, as file times are).
bool stampSettled(const FileStamp& stamp, int64_t readStartNs);

// True when `image` already holds the file at `path` whose status is now `stamp`: it was the
// last one read into it, its stamp was settled then, and nothing in the stamp has changed.
bool holdsUnchangedFile(const FileReadRecord& record, const std::string& path,
                        const FirmwareImage* image, const FileStamp& stamp);

}  // namespace kolbix
