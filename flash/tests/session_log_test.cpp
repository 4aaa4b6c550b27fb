// The copy of the log that KOLBIX_LOG names: a file appended to, and nothing else. A FIFO there
// would hold the run before it began (its open waits for a reader), and no signal would end it.
#include "flash/session_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kolbix::flash {
namespace {

class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/kolbix-flash-log-XXXXXX";
        if (::mkdtemp(name))
            path_ = name;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SessionLogMirror, OnlyARegularFileIsAppendedTo) {
    TempDir folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string fifo = folder.file("log.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& setting : {fifo, std::string("/dev/null"), folder.path()}) {
        ::testing::internal::CaptureStderr();
        LogMirror mirror(setting.c_str());
        mirror.write("not kept");
        EXPECT_EQ(
            ::testing::internal::GetCapturedStderr(),
            "kolbix_flash: cannot open KOLBIX_LOG file " + setting + ": not a regular file\n");
    }

    const std::string path = folder.file("kolbix.log");
    std::ofstream(path) << "earlier\n";
    {
        LogMirror mirror(path.c_str());
        mirror.write("Device came online, code_size = 32256");
    }
    const std::string text = readTextFile(path);
    ASSERT_EQ(text.rfind("earlier\n", 0), 0u) << text;
    EXPECT_EQ(text.substr(8 + timeOfDayPrefix().size()), "Device came online, code_size = 32256\n");
}

}  // namespace
}  // namespace kolbix::flash
