// Opening and stamping named files through the Win32 calls: what a HEX or ELF file, a log, a
// folder or a device name gives, and the paths Windows needs help with (wide, long).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "base/wide_path.h"
#include "firmware/file_stamp.h"
#include "firmware/regular_file.h"
#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

TEST(OpenRegularFileOnWindows, OnlyAFileOnADiskIsOpened) {
    test::ScratchDir dir;
    const std::string regular = dir.write("fw.hex", "x");
    struct Refusal {
        bool notRegular;
        int systemError;
    };
    const Refusal opened{false, 0};
    const Refusal notRegular{true, 0};
    struct Case {
        std::string path;
        Refusal toRead;
        Refusal toAppend;
    };
    const Case cases[] = {
        {regular, opened, opened},
        {dir.path() + "missing.hex", {false, ENOENT}, opened},
        {dir.path() + "no-such-dir\\x.hex", {false, ENOENT}, {false, ENOENT}},
        {dir.path(), notRegular, notRegular},
        {"NUL", notRegular, notRegular},
        {"COM1", notRegular, notRegular},
        {dir.path() + "nul", notRegular, notRegular},
        {"\\\\.\\pipe\\kolbix", notRegular, notRegular},
    };
    for (const Case& c : cases) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(c.path + (append ? ", to append" : ", to read"));
            const RegularFile file =
                append ? openRegularFileToAppend(c.path) : openRegularFile(c.path);
            const Refusal wanted = append ? c.toAppend : c.toRead;
            EXPECT_EQ(file.notRegular, wanted.notRegular);
            EXPECT_EQ(file.systemError, wanted.systemError);
            EXPECT_EQ(file.fd.valid(), !wanted.notRegular && wanted.systemError == 0);
        }
    }
}

// Bytes go through unchanged (no text mode), each write lands at the end, and the size and
// stamp are those of the file opened.
TEST(OpenRegularFileOnWindows, AppendsBytesAsTheyAre) {
    test::ScratchDir dir;
    const std::string path = dir.write("kolbix.log", "one\n");
    {
        const RegularFile log = openRegularFileToAppend(path);
        ASSERT_TRUE(log.fd.valid());
        EXPECT_EQ(log.size, 4);
        ASSERT_EQ(_write(log.fd.get(), "two\n", 4), 4);
    }
    EXPECT_EQ(test::readFile(path), "one\ntwo\n");
    const RegularFile file = openRegularFile(path);
    ASSERT_TRUE(file.fd.valid());
    EXPECT_EQ(file.size, 8);
    FileStamp named;
    ASSERT_TRUE(stampOfPath(path, &named));
    EXPECT_EQ(file.stamp, named);
    EXPECT_NE(named.inode, 0u) << "the file index stands for the inode";
}

// The name arrives as UTF-8 and must reach the file system as the same characters, not as
// the bytes of a code page.
TEST(OpenRegularFileOnWindows, Utf8NamesAndLongPaths) {
    test::ScratchDir dir;
    const std::string utf8Name =
        "gr\xC3\xBC\xC3\x9F"
        "e.hex";
    ASSERT_TRUE(openRegularFileToAppend(dir.path() + utf8Name).fd.valid());
    WIN32_FILE_ATTRIBUTE_DATA found;
    EXPECT_TRUE(GetFileAttributesExW((widePath(dir.path()) + L"gr\u00FC\u00DFe.hex").c_str(),
                                     GetFileExInfoStandard, &found));

    std::string deep = dir.path();
    while (deep.size() < 300) {
        deep += std::string(60, 'd') + "\\";
        ASSERT_TRUE(CreateDirectoryW(widePath(deep).c_str(), nullptr)) << deep.size();
    }
    const std::string path = deep + "fw.hex";
    {
        const RegularFile file = openRegularFileToAppend(path);
        ASSERT_TRUE(file.fd.valid()) << whyNotOpened(file);
        ASSERT_EQ(_write(file.fd.get(), ":00000001FF\n", 12), 12);
    }
    const RegularFile file = openRegularFile(path);
    EXPECT_TRUE(file.fd.valid()) << whyNotOpened(file);
    EXPECT_EQ(file.size, 12);
    FileStamp stamp;
    EXPECT_TRUE(stampOfPath(path, &stamp));
}

// A copy tool that puts the last-write time back leaves the change time moved.
TEST(StampOfPathOnWindows, AWriteShowsEvenWithTheWriteTimePutBack) {
    test::ScratchDir dir;
    const std::string path = dir.write("r.hex", "1234");
    FileStamp before;
    ASSERT_TRUE(stampOfPath(path, &before));
    EXPECT_GT(before.modifiedNs, int64_t{1600000000} * 1000000000) << "counted from 1970";

    FILETIME lastWrite;
    {
        const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &lastWrite));
        CloseHandle(file);
    }
    Sleep(20);
    dir.write("r.hex", "9876");
    const HANDLE file = CreateFileW(widePath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &lastWrite));
    CloseHandle(file);

    FileStamp after;
    ASSERT_TRUE(stampOfPath(path, &after));
    EXPECT_EQ(after.modifiedNs, before.modifiedNs);
    EXPECT_EQ(after.size, before.size);
    EXPECT_NE(after.changedNs, before.changedNs);
    EXPECT_FALSE(stampOfPath(dir.path() + "gone.hex", &after));
}

}  // namespace
}  // namespace kolbix
