#include "post_compile/command_line_word.h"

#include <gtest/gtest.h>

#include <string>

namespace kolbix {
namespace {

TEST(ProgramNameWord, QuotesThePathWholeAndRefusesWhatCannotComeBack) {
    struct Case {
        std::string path;
        bool taken;
        std::string word;
    };
    const Case cases[] = {
        {"C:\\Kolbix\\kolbix_reboot.exe", true, "\"C:\\Kolbix\\kolbix_reboot.exe\""},
        // Spaces, shell and cmd characters, and backslashes before the closing quote stay.
        {"C:\\Program Files\\a&b|c^d%PATH%\\", true, "\"C:\\Program Files\\a&b|c^d%PATH%\\\""},
        {"\\\\server\\share\\tool.exe", true, "\"\\\\server\\share\\tool.exe\""},
        {"C:\\x\" -v \"y.exe", false, ""},
        {std::string("C:\\a\0b.exe", 10), false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string word;
        EXPECT_EQ(program_name_word(c.path, &word), c.taken) << c.path;
        if (c.taken) {
            EXPECT_EQ(word, c.word);
        }
    }
}

}  // namespace
}  // namespace kolbix
