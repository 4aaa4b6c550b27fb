#include "firmware/loaded_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

// The line is the text returned for display and the log is what is written besides it. Both are
// compared in full.
struct StatusCase {
    const char* name;
    std::string fileName;
    std::string contents;  // not written when empty
    int32_t codeSize;
    std::string line;
    bool readable;
    std::vector<std::string> log;
};

std::string filled(int first, int length) {
    return test::hexCovering(first, length);
}

TEST(RefreshFileStatus, LinesFlagsAndLog) {
    const std::vector<StatusCase> cases = {
        {"end record only",
         "a.hex",
         test::HEX_END,
         64512,
         "a.hex, 0% used",
         true,
         {"File \"a.hex\". 0 bytes, 0% used"}},
        {"chip exactly full",
         "b.hex",
         filled(0, 15872),
         15872,
         "b.hex, 100% used",
         true,
         {"File \"b.hex\". 15872 bytes, 100% used"}},
        {"one byte beyond the chip",
         "c.hex",
         filled(0, 15873),
         15872,
         "c.hex (too large!)",
         true,
         {"File \"c.hex\". 15873 bytes, 100% used", "File contains data beyond chip size, yikes!"}},
        {"never too large at 262144",
         "d.hex",
         filled(IMAGE_SIZE - 16, 16),
         262144,
         "d.hex, 0% used",
         true,
         {"File \"d.hex\". 16 bytes, 0% used"}},
        {"rounding to whole percent",
         "e.hex",
         filled(0, 322),
         64512,
         "e.hex, 0% used",
         true,
         {"File \"e.hex\". 322 bytes, 0% used"}},
        {"parse error",
         "f.hex",
         ":junk\n",
         64512,
         "f.hex (unreadable)",
         false,
         {"ihex: parse error line 1"}},
        {"missing file", "g.hex", "", 64512, "g.hex (unreadable)", false, {}},
    };
    for (const StatusCase& c : cases) {
        test::ScratchDir dir;
        if (!c.contents.empty())
            dir.write(c.fileName, c.contents);
        auto image = test::newImage();
        LoadedFile file{dir.path(), c.fileName};
        test::LogCollector log;
        int asked = 0;
        const std::string line = readFileStatus(file, *image, [&] {
            ++asked;
            return c.codeSize;
        });
        EXPECT_EQ(line, c.line) << c.name;
        EXPECT_EQ(file.fileReadable, c.readable) << c.name;
        EXPECT_EQ(log.lines, c.log) << c.name;
        EXPECT_EQ(asked, c.readable ? 1 : 0) << c.name;  // asking has side effects on settings
        EXPECT_EQ(file.fileModifiedTime != 0, !c.contents.empty()) << c.name;
    }
}

TEST(RefreshFileStatus, NoNameLeavesTheImageAlone) {
    test::ScratchDir dir;
    auto image = test::newImage();
    image->present[5] = 1;
    LoadedFile file{dir.path(), "", true, 1234};
    const std::string line = readFileStatus(file, *image, [] { return 64512; });
    EXPECT_EQ(line, "No file specified");
    EXPECT_FALSE(file.fileReadable);
    EXPECT_EQ(file.fileModifiedTime, 0);
    EXPECT_EQ(image->present[5], 1);
}

TEST(RefreshFileStatus, OnlyRegularFilesAreRead) {
    test::ScratchDir dir;
    ASSERT_EQ(mkdir((dir.path() + "sub.hex").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir.path() + "pipe.hex").c_str(), 0644), 0);  // would block the reader
    for (const char* name : {"sub.hex", "pipe.hex"}) {
        auto image = test::newImage();
        LoadedFile file{dir.path(), name, true};
        test::LogCollector log;
        EXPECT_EQ(readFileStatus(file, *image, [] { return 64512; }),
                  std::string(name) + " (unreadable)");
        EXPECT_FALSE(file.fileReadable);
        EXPECT_TRUE(log.lines.empty());
    }
}

// Front ends that say why in their own words get the reader's reason as a value.
TEST(RefreshFileStatus, WhyAFileIsUnreadableIsAValue) {
    using Kind = FileReadFailure::Kind;
    struct Case {
        const char* name;
        const char* contents;  // null: no such file; "": a FIFO
        Kind kind;
        int line;
        int systemError;
        int byteCount;
    };
    const std::vector<Case> cases = {
        {"readable", ":0400000001020304F2\n:00000001FF\n", Kind::None, 0, 0, 4},
        {"parse error on line 2", ":0400000001020304F2\n:junk\n", Kind::ParseError, 2, 0, 0},
        {"missing", nullptr, Kind::Unreadable, 0, ENOENT, 0},
        {"a FIFO", "", Kind::NotRegularFile, 0, 0, 0},
    };
    for (const Case& c : cases) {
        test::ScratchDir dir;
        if (c.contents && c.contents[0])
            dir.write("x.hex", c.contents);
        else if (c.contents)
            ASSERT_EQ(mkfifo((dir.path() + "x.hex").c_str(), 0644), 0);
        auto image = test::newImage();
        LoadedFile file{dir.path(), "x.hex"};
        readFileStatus(file, *image, [] { return 64512; });
        EXPECT_EQ(file.readFailure.kind, c.kind) << c.name;
        EXPECT_EQ(file.readFailure.line, c.line) << c.name;
        EXPECT_EQ(file.readFailure.systemError, c.systemError) << c.name;
        if (c.kind == Kind::None)
            EXPECT_EQ(file.byteCount, c.byteCount) << c.name;
    }
}

// Waits until the file's last change lies far enough back for its stamp to be trusted.
void waitUntilSettled(const std::string& path) {
    for (;;) {
        FileStamp stamp;
        ASSERT_TRUE(stampOfPath(path, &stamp));
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (stampSettled(stamp, int64_t{now.tv_sec} * 1000000000 + now.tv_nsec))
            return;
        ::usleep(10000);
    }
}

TEST(RefreshFileStatus, AnUnchangedFileIsNotReadAgainAndAChangedOneIs) {
    test::ScratchDir dir;
    const std::string path = dir.write("r.hex", test::hexOf(0, {1, 2, 3, 4}));
    auto image = test::newImage();
    LoadedFile file{dir.path(), "r.hex"};
    waitUntilSettled(path);
    readFileStatus(file, *image, [] { return 64512; });
    ASSERT_TRUE(file.fileReadable);

    // A mark the reader would clear: it stays while the file is not read again.
    image->present[0x3000] = 1;
    test::LogCollector log;
    EXPECT_EQ(readFileStatus(file, *image, [] { return 64512; }), "r.hex, 0% used");
    EXPECT_EQ(log.lines, std::vector<std::string>{"File \"r.hex\". 4 bytes, 0% used"});
    EXPECT_EQ(image->present[0x3000], 1) << "read again although nothing changed";

    // Same size, and the modification time put back as a copy tool would: only the change
    // time tells.
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    dir.write("r.hex", test::hexOf(0, {9, 8, 7, 6}));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    readFileStatus(file, *image, [] { return 64512; });
    EXPECT_EQ(image->present[0x3000], 0);
    EXPECT_EQ(image->data[0], 9);

    // Read into another image, the same file is read again.
    auto other = test::newImage();
    readFileStatus(file, *other, [] { return 64512; });
    EXPECT_EQ(other->data[0], 9);
}

TEST(GetFileModifiedTime, SeesATouchWithinTheSameSecond) {
    test::ScratchDir dir;
    const std::string path = dir.write("t.hex", test::HEX_END);
    // Both times share the second 1700000000 and differ by 800 ns, so a result cut to whole
    // seconds would be equal before and after.
    const timespec first[2] = {{1700000000, 100}, {1700000000, 100}};
    const timespec second[2] = {{1700000000, 900}, {1700000000, 900}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), first, 0), 0);
    const int64_t before = getFileModifiedTime(dir.path(), "t.hex");
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), second, 0), 0);
    const int64_t after = getFileModifiedTime(dir.path(), "t.hex");
    EXPECT_NE(before, 0);
    EXPECT_NE(before, after);
    // The separator is added where the directory lacks one.
    std::string bare = dir.path();
    // Removes the trailing slash that the scratch path ends with.
    bare.pop_back();
    EXPECT_EQ(getFileModifiedTime(bare, "t.hex"), after);
}

TEST(GetFileModifiedTime, ZeroWhenUnknown) {
    test::ScratchDir dir;
    dir.write("t.hex", test::HEX_END);
    // 0 stands for "no time known": an empty directory, an empty name and a missing file all give
    // it, without a way to tell them apart.
    EXPECT_EQ(getFileModifiedTime("", "t.hex"), 0);
    EXPECT_EQ(getFileModifiedTime(dir.path(), ""), 0);
    EXPECT_EQ(getFileModifiedTime(dir.path(), "gone.hex"), 0);
}

}  // namespace
}  // namespace kolbix
