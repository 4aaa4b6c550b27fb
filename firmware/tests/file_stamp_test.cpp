/*
 * Pins down when a file that was read before may be taken as unchanged. One table starts from a
 * settled record and alters one thing per case, in the record, the current stamp, the path or the
 * target image, then asks holdsUnchangedFile() for its verdict. The second test moves the time of
 * the read around a fixed change time to find where stampSettled() turns true. Stamps, times and
 * image pointers are made up, so no file is touched.
 */
#include "firmware/file_stamp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "firmware/firmware_image.h"

namespace kolbix {
namespace {

TEST(FileStamp, AnyChangeOfTheStampOrTheImageMeansReadingAgain) {
    // Nothing lives at these two addresses. They serve as distinct pointer values, so the
    // comparison must go by identity and must not look inside an image.
    const FirmwareImage* image = reinterpret_cast<const FirmwareImage*>(0x1000);
    const FirmwareImage* otherImage = reinterpret_cast<const FirmwareImage*>(0x2000);
    FileReadRecord record;
    record.path = "/fw/blink.hex";
    record.image = image;
    record.stamp = {8, 4711, 2048, 1700000000000000000, 1700000000500000000};
    record.byteCount = 640;
    record.settled = true;

    struct Case {
        const char* what;
        std::function<void(FileReadRecord&, FileStamp&, std::string&, const FirmwareImage*&)>
            change;
        bool holds;
    };
    const Case cases[] = {
        {"nothing changed", [](auto&, auto&, auto&, auto&) {}, true},
        {"another inode (replaced by rename)", [](auto&, FileStamp& s, auto&, auto&) { ++s.inode; },
         false},
        {"another file system", [](auto&, FileStamp& s, auto&, auto&) { ++s.device; }, false},
        {"another size", [](auto&, FileStamp& s, auto&, auto&) { s.size += 1; }, false},
        {"written (modification time)", [](auto&, FileStamp& s, auto&, auto&) { ++s.modifiedNs; },
         false},
        {"modification time put back (change time)",
         [](auto&, FileStamp& s, auto&, auto&) { s.changedNs += 1000; }, false},
        {"another path", [](auto&, auto&, std::string& p, auto&) { p = "/fw/other.hex"; }, false},
        {"another image", [&](auto&, auto&, auto&, const FirmwareImage*& i) { i = otherImage; },
         false},
        {"stamp not settled at the read",
         [](FileReadRecord& r, auto&, auto&, auto&) { r.settled = false; }, false},
        {"nothing recorded", [](FileReadRecord& r, auto&, auto&, auto&) { r = FileReadRecord(); },
         false},
    };
    for (const Case& c : cases) {
        // Fresh copies per case, because change() writes through its references; a bumped inode
        // would otherwise spoil the cases after it.
        FileReadRecord last = record;
        FileStamp now = record.stamp;
        std::string path = record.path;
        const FirmwareImage* into = image;
        c.change(last, now, path, into);
        EXPECT_EQ(holdsUnchangedFile(last, path, into, now), c.holds) << c.what;
    }
}

TEST(FileStamp, TrustedOnlyWhenChangedWellBeforeTheRead) {
    FileStamp stamp;
    stamp.changedNs = 1700000000000000000;
    // Holds the change time; the calls below form the time of the read from it. The limit is
    // inclusive: a gap of exactly STAMP_SETTLE_NS is settled, one nanosecond less is not.
    const int64_t read = stamp.changedNs;
    EXPECT_TRUE(stampSettled(stamp, read + STAMP_SETTLE_NS));
    EXPECT_TRUE(stampSettled(stamp, read + 60 * 1000000000LL));
    EXPECT_FALSE(stampSettled(stamp, read + STAMP_SETTLE_NS - 1));
    EXPECT_FALSE(stampSettled(stamp, read)) << "changed in the tick of the read";
    EXPECT_FALSE(stampSettled(stamp, read - 1000)) << "a change time ahead of the clock";
}

}  // namespace
}  // namespace kolbix
