#include <gtest/gtest.h>

#include <string>

#include "base/wide_path.h"

namespace kolbix {
namespace {

TEST(WidePath, Utf8BecomesTheSameCharactersInUtf16) {
    EXPECT_EQ(widePath("C:\\fw\\blink.hex"), L"C:\\fw\\blink.hex");
    EXPECT_EQ(widePath("C:\\\xC3\x9C"
                       "ber\\gr\xC3\xBC\xC3\x9F"
                       "e.hex"),
              L"C:\\\u00DCber\\gr\u00FC\u00DFe.hex");
    EXPECT_EQ(widePath("\xF0\x9F\x94\x8C.hex"), L"\U0001F50C.hex") << "beyond the BMP";
    EXPECT_EQ(widePath(""), L"");
    EXPECT_EQ(widePath("bad\xC3"), L"") << "cut in the middle of a character";
    EXPECT_EQ(utf8Text(L"gr\u00FC\u00DFe \U0001F50C"),
              "gr\xC3\xBC\xC3\x9F"
              "e \xF0\x9F\x94\x8C");
}

// Below the classic limit nothing changes, so short paths reach Windows exactly as given.
TEST(WidePath, OnlyLongAbsolutePathsTakeTheExtendedForm) {
    const std::string folder(250, 'd');
    struct Case {
        std::string path;
        std::wstring expected;
    };
    const std::wstring wideFolder(250, L'd');
    const Case cases[] = {
        {"C:/short/../fw.hex", L"C:/short/../fw.hex"},
        {"C:/a/../" + folder + "/fw.hex", L"\\\\?\\C:\\" + wideFolder + L"\\fw.hex"},
        {"\\\\server\\share\\" + folder + "\\fw.hex",
         L"\\\\?\\UNC\\server\\share\\" + wideFolder + L"\\fw.hex"},
        {"\\\\?\\C:\\" + folder + "\\fw.hex", L"\\\\?\\C:\\" + wideFolder + L"\\fw.hex"},
        {folder + "\\relative\\fw.hex", wideFolder + L"\\relative\\fw.hex"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widePath(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace kolbix
