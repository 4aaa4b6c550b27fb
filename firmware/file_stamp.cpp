/*
 * Decides whether a file's status shows that an image still matches what was read from it: stampOf
 * condenses the status, stampSettled qualifies it, and holdsUnchangedFile compares it with the
 * record.
 */
#include "firmware/file_stamp.h"

namespace kolbix {

namespace {

int64_t nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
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

// With a read begun at 5000 ms, the change time may be 4900 ms at the latest; one in the future
// fails too.
bool stampSettled(const FileStamp& stamp, int64_t readStartNs) {
    return stamp.changedNs <= readStartNs - STAMP_SETTLE_NS;
}

bool holdsUnchangedFile(const FileReadRecord& record, const std::string& path,
                        const FirmwareImage* image, const FileStamp& stamp) {
    return record.image != nullptr && record.image == image && record.settled &&
           record.path == path && record.stamp == stamp;
}

}  // namespace kolbix
