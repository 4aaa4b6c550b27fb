// The HEX reader against the names on Linux that are no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "firmware/hex_reader.h"
#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

using test::hexData;

// A FIFO would hold the open until a writer came, and /dev/zero would never end.
TEST(ReadHexFile, UnreadablePathsAreClearedAndLogged) {
    test::ScratchDir dir;
    auto image = test::newImage();
    const std::string text = hexData(0, {7});
    readHexText(*image, text.data(), text.size());
    const std::string fifo = dir.path() + "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {dir.path() + "missing.hex", dir.path(), fifo, std::string("/dev/zero")}) {
        test::LogCollector log;
        EXPECT_EQ(readHexFile(*image, path), -1) << path;
        EXPECT_EQ(log.lines, std::vector<std::string>{"ihex: Unable to read file " + path});
        EXPECT_FALSE(image->present[0]);
    }
}

}  // namespace
}  // namespace kolbix
