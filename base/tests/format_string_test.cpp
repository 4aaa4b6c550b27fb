#include "base/format_string.h"

#include <gtest/gtest.h>

#include <string>

namespace kolbix {
namespace {

TEST(FormatStringTest, TextHasExactlyTheFormattedLength) {
    EXPECT_EQ(formatString("%s", ""), "");
    EXPECT_EQ(formatString("vid:%04X pid:%04X", 0x16C0, 0x478), "vid:16C0 pid:0478");
    EXPECT_EQ(formatString("%d%%", 50), "50%");
    // Far beyond any stack buffer a caller might have guessed.
    const std::string path(5000, 'p');
    const std::string text = formatString("could not find the file %s\n", path.c_str());
    EXPECT_EQ(text, "could not find the file " + path + "\n");
}

std::string viaList(const char* format, ...) KOLBIX_PRINTF(1, 2);
std::string viaList(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatStringV(format, arguments);
    va_end(arguments);
    return text;
}

TEST(FormatStringTest, ArgumentListFormsTheSameText) {
    // 12.25 is exact in binary, so one decimal is a tie, rounded to the even digit.
    EXPECT_EQ(viaList("%s: %.1f%% used", "blink.hex", 12.25), "blink.hex: 12.2% used");
    // Too long for the buffer, so the copied argument list is read for the second pass.
    EXPECT_EQ(viaList("%s", std::string(300, 'x').c_str()), std::string(300, 'x'));
}

}  // namespace
}  // namespace kolbix
