#include "post_compile/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post_compile/file_message.h"

namespace kolbix {
namespace {

// "-verbose" and "-file" without "=" match no prefix and are skipped, so the last "-file" does not
// clear "blink".
TEST(ParseArguments, MatchesByBeginningAndLetTheLastOfAKindWin) {
    PostCompileArguments parsed =
        parse_arguments({"-file=first", "-path=/a", "-verbose", "-file=blink", "-path=/b c",
                         "-rebootnow", "-tools=", "-file"});
    EXPECT_EQ(parsed.file_arg, "blink");
    EXPECT_EQ(parsed.path_arg, "/b c");
    EXPECT_EQ(parsed.tools_arg, "");  // given, and empty
    EXPECT_TRUE(parsed.reboot_flag);

    // Near misses: one letter short, no leading dash, one dash too many.
    PostCompileArguments none = parse_arguments({"-reboo", "file=x", "--path=/a"});
    EXPECT_FALSE(none.file_arg.has_value());
    EXPECT_FALSE(none.path_arg.has_value());
    EXPECT_FALSE(none.tools_arg.has_value());
    EXPECT_FALSE(none.reboot_flag);
}

TEST(StripQuotes, RemovesOnlyAPairAroundSomething) {
    struct Case {
        std::string in, out;
    };
    // The last case shows that one pair is removed, not all of them: four quotes leave two. Two
    // quotes alone have nothing between them and stay.
    const Case cases[] = {
        {"\"/home/me/My Sketch\"", "/home/me/My Sketch"},
        {"\"x\"", "x"},
        {"\"\"", "\"\""},
        {"\"", "\""},
        {"\"open", "\"open"},
        {"close\"", "close\""},
        {"plain", "plain"},
        {"\"\"\"\"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_quotes(c.in), c.out) << c.in;
}

TEST(FileMessage, RefusesValuesThatWouldAddRequestLines) {
    std::string message = "untouched";
    EXPECT_FALSE(build_file_message("/tmp\nauto:off", "blink", &message));
    EXPECT_FALSE(build_file_message("/tmp", "blink\nstatus", &message));
    // A refused call leaves the output string as it was.
    EXPECT_EQ(message, "untouched");
    // A carriage return stays inside its line on the loader's side.
    EXPECT_TRUE(build_file_message("/tmp", "blink\r", &message));
}

}  // namespace
}  // namespace kolbix
