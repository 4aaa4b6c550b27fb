// The paths the tool hands over and starts on Linux: forward slashes, no extension. The Windows
// forms are in post_compile_run_windows_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "post_compile/file_message.h"

namespace kolbix {
namespace {

TEST(FileMessage, AlwaysAppendsTheSeparatorAndTheExtension) {
    std::string message;
    ASSERT_TRUE(build_file_message("/tmp/build", "blink", &message));
    EXPECT_EQ(message, "dir:/tmp/build/\nfile:blink.hex\n");
    ASSERT_TRUE(build_file_message("/tmp/build/", "a b;c", &message));
    EXPECT_EQ(message, "dir:/tmp/build//\nfile:a b;c.hex\n");
}

TEST(ToolProgramPath, JoinsWithExactlyOneSeparator) {
    EXPECT_EQ(tool_program_path("/opt/kolbix", "kolbix"), "/opt/kolbix/kolbix");
    EXPECT_EQ(tool_program_path("/opt/kolbix/", "kolbix_reboot"), "/opt/kolbix/kolbix_reboot");
}

}  // namespace
}  // namespace kolbix
