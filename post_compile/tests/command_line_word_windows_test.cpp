// The quoted program name read back by the system's own parser, which the C runtime of the
// started program follows for argv[0].
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>

#include "post_compile/command_line_word.h"

namespace kolbix {
namespace {

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // the cases are ASCII
}

TEST(ProgramNameWordOnWindows, CommandLineToArgvWReadsItBackAsTheOneWordArgv0) {
    for (const char* path :
         {"C:\\Kolbix\\kolbix_reboot.exe", "C:\\Program Files\\x y\\kolbix_reboot.exe",
          "C:\\a&b|c^d%PATH%\\\\kolbix_reboot.exe", "C:\\tools dir\\ -v\\kolbix_reboot.exe",
          "\\\\server\\share\\\\\\tool.exe"}) {
        std::string word;
        ASSERT_TRUE(program_name_word(path, &word)) << path;
        int count = 0;
        wchar_t** argv = CommandLineToArgvW(wide(word).c_str(), &count);
        ASSERT_NE(argv, nullptr);
        EXPECT_EQ(count, 1) << path;
        EXPECT_EQ(std::wstring(argv[0]), wide(path));
        LocalFree(argv);
    }
}

}  // namespace
}  // namespace kolbix
