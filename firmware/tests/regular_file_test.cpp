#include "firmware/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

// Nothing here may wait: a FIFO without a writer or reader, and a device, come back at once.
TEST(OpenRegularFile, OnlyARegularFileIsOpened) {
    test::ScratchDir dir;
    const std::string regular = dir.write("fw.hex", "x");
    const std::string fifo = dir.path() + "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string toFile = dir.path() + "to-file.hex";
    const std::string toFifo = dir.path() + "to-fifo.hex";
    ASSERT_EQ(::symlink(regular.c_str(), toFile.c_str()), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), toFifo.c_str()), 0);
    // What comes back when the file is not opened: not regular, or the system's error.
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
        {toFile, opened, opened},
        {dir.path() + "missing.hex", {false, ENOENT}, opened},
        {dir.path(), notRegular, notRegular},
        {fifo, notRegular, notRegular},
        {toFifo, notRegular, notRegular},
        {"/dev/zero", notRegular, notRegular},
        {"/dev/null", notRegular, notRegular},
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
            if (!file.fd.valid())
                continue;
            struct stat status;
            ASSERT_EQ(::fstat(file.fd.get(), &status), 0);
            EXPECT_EQ(file.size, status.st_size);
            EXPECT_EQ(file.stamp.inode, status.st_ino);
            const int flags = ::fcntl(file.fd.get(), F_GETFL);
            EXPECT_EQ(flags & O_NONBLOCK, 0) << "left non-blocking";
            EXPECT_EQ(flags & O_ACCMODE, append ? O_WRONLY : O_RDONLY);
            EXPECT_EQ((flags & O_APPEND) != 0, append);
        }
    }
}

TEST(OpenRegularFile, AppendingCreatesAMissingFileAndKeepsWhatIsThere) {
    test::ScratchDir dir;
    const std::string path = dir.path() + "kolbix.log";
    for (const char* line : {"one\n", "two\n"}) {
        const RegularFile log = openRegularFileToAppend(path);
        ASSERT_TRUE(log.fd.valid()) << whyNotOpened(log);
        ASSERT_EQ(::write(log.fd.get(), line, 4), 4);
    }
    EXPECT_EQ(test::readFile(path), "one\ntwo\n");
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0022, 0u) << "writable by others";
    const RegularFile nowhere = openRegularFileToAppend(dir.path() + "no-such-dir/kolbix.log");
    EXPECT_EQ(whyNotOpened(nowhere), "No such file or directory");
    EXPECT_EQ(whyNotOpened(openRegularFile("/dev/zero")), "not a regular file");
}

}  // namespace
}  // namespace kolbix
