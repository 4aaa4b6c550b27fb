// The copy of the log that KOLBIX_LOG names: a file appended to, and nothing else. A FIFO or a
// device there would hold the window's start (a FIFO's open waits for a reader) or take its
// lines somewhere no one keeps them.
#include "loader/app/log_mirror.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

TEST(LogMirror, OnlyARegularFileIsAppendedTo) {
    TempDir folder;
    const std::string fifo = folder.file("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& setting : {fifo, std::string("/dev/null"), folder.path()}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LogMirror::open(setting.c_str()), nullptr) << setting;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "kolbix: cannot open KOLBIX_LOG file " + setting + ": not a regular file\n");
    }

    const std::string path = folder.file("kolbix.log");
    writeTextFile(path, "earlier\n");
    std::unique_ptr<LogMirror> mirror = LogMirror::open(path.c_str());
    ASSERT_NE(mirror, nullptr);
    mirror->append("File \"blink.hex\". 300 bytes, 0% used");
    mirror->flush();
    EXPECT_EQ(readTextFile(path), "earlier\nFile \"blink.hex\". 300 bytes, 0% used\n");
}

}  // namespace
}  // namespace kolbix
