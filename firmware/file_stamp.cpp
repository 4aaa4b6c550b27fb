#include "firmware/file_stamp.h"

namespace kolbix {

bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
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
