#include "flash/flash_options.h"

#include <gtest/gtest.h>

namespace kolbix::flash {
namespace {

using Args = std::vector<std::string>;

TEST(FlashOptionsTest, AcceptedLines) {
    struct Case {
        Args args;
        void (*expect)(const FlashOptions&);
    };
    const Case cases[] = {
        {{"fw.hex"},
         [](const FlashOptions& o) {
             EXPECT_EQ(o.hexPath, "fw.hex");
             EXPECT_LT(o.timeoutSeconds, 0);
             EXPECT_FALSE(o.noReboot || o.rebootFirst || o.list || o.all || o.json || o.verbose);
             EXPECT_EQ(o.port, "");
         }},
        {{"--timeout", "2.5", "fw.hex"},
         [](const FlashOptions& o) { EXPECT_DOUBLE_EQ(o.timeoutSeconds, 2.5); }},
        {{"--timeout=0", "fw.hex"},
         [](const FlashOptions& o) { EXPECT_DOUBLE_EQ(o.timeoutSeconds, 0); }},
        {{"fw.hex", "--port", "1-2.3", "--no-reboot", "-v", "--json"},
         [](const FlashOptions& o) {
             EXPECT_EQ(o.port, "1-2.3");
             EXPECT_TRUE(o.noReboot && o.verbose && o.json);
             EXPECT_EQ(o.hexPath, "fw.hex");
         }},
        {{"--reboot-first", "--port=3-1", "fw.hex"},
         [](const FlashOptions& o) {
             EXPECT_TRUE(o.rebootFirst);
             EXPECT_EQ(o.port, "3-1");
         }},
        {{"--list"}, [](const FlashOptions& o) { EXPECT_TRUE(o.list && o.hexPath.empty()); }},
        {{"--list", "--json", "--port", "1-1"},
         [](const FlashOptions& o) { EXPECT_TRUE(o.list && o.json); }},
        {{"--all", "--count", "4", "fw.hex"},
         [](const FlashOptions& o) {
             EXPECT_TRUE(o.all);
             EXPECT_EQ(o.count, 4);
         }},
        {{"--all", "fw.hex"}, [](const FlashOptions& o) { EXPECT_EQ(o.count, 0); }},
        {{"--elf", "build/fw.elf", "image/fw.hex"},
         [](const FlashOptions& o) {
             EXPECT_EQ(o.elfPath, "build/fw.elf");
             EXPECT_EQ(o.hexPath, "image/fw.hex");
         }},
        {{"fw.hex"}, [](const FlashOptions& o) { EXPECT_EQ(o.elfPath, ""); }},
        {{"--", "--odd-name.hex"},
         [](const FlashOptions& o) { EXPECT_EQ(o.hexPath, "--odd-name.hex"); }},
        {{"--help"}, [](const FlashOptions& o) { EXPECT_TRUE(o.help); }},
        {{"--version"}, [](const FlashOptions& o) { EXPECT_TRUE(o.version); }},
        {{"--timeout", "31536000", "fw.hex"},
         [](const FlashOptions& o) { EXPECT_DOUBLE_EQ(o.timeoutSeconds, 31536000); }},
        {{"--list", "-v"}, [](const FlashOptions& o) { EXPECT_TRUE(o.list && o.verbose); }},
    };
    for (const Case& c : cases) {
        const ParsedArguments parsed = parseFlashArguments(c.args);
        ASSERT_TRUE(parsed.ok) << ::testing::PrintToString(c.args) << ": " << parsed.error;
        c.expect(parsed.options);
    }
}

TEST(FlashOptionsTest, RefusedLines) {
    struct Case {
        Args args;
        const char* error;
    };
    const Case cases[] = {
        {{}, "no firmware file given"},
        {{"a.hex", "b.hex"}, "only one firmware file may be given"},
        {{"--frobnicate", "a.hex"}, "unknown option --frobnicate"},
        {{"a.hex", "--timeout"}, "--timeout needs a value"},
        {{"--timeout", "soon", "a.hex"}, "bad value for --timeout: \"soon\""},
        {{"--timeout", "-1", "a.hex"}, "bad value for --timeout: \"-1\""},
        {{"--timeout", "inf", "a.hex"}, "bad value for --timeout: \"inf\""},
        {{"--port", "usb1", "a.hex"}, "bad value for --port: \"usb1\""},
        {{"--port=1-2:1.0", "a.hex"}, "bad value for --port: \"1-2:1.0\""},
        {{"--all", "--count", "0", "a.hex"}, "bad value for --count: \"0\""},
        {{"--all", "--count", "2x", "a.hex"}, "bad value for --count: \"2x\""},
        {{"--count", "2", "a.hex"}, "--count needs --all"},
        {{"--list", "a.hex"}, "--list takes no file"},
        // Beyond a year the deadline's nanoseconds would overflow.
        {{"--timeout", "1e10", "a.hex"}, "bad value for --timeout: \"1e10\""},
        {{"--timeout=31536000.5", "a.hex"}, "bad value for --timeout: \"31536000.5\""},
        {{"--list", "--all"}, "--list cannot be combined with --all"},
        {{"--list", "--reboot-first"}, "--list cannot be combined with --reboot-first"},
        {{"--list", "--no-reboot"}, "--list cannot be combined with --no-reboot"},
        {{"--list", "--timeout", "0"}, "--list cannot be combined with --timeout"},
        {{"--list", "--count=2"}, "--list cannot be combined with --count"},
        {{"--list", "--elf", "fw.elf"}, "--list cannot be combined with --elf"},
        {{"--reboot", "a.hex"}, "unknown option --reboot"},
        {{"--all", "--reboot-first", "a.hex"}, "--all cannot be combined with --reboot-first"},
        {{"--elf=", "a.hex"}, "bad value for --elf: \"\""},
        {{"a.hex", "--elf"}, "--elf needs a value"},
    };
    for (const Case& c : cases) {
        const ParsedArguments parsed = parseFlashArguments(c.args);
        EXPECT_FALSE(parsed.ok) << ::testing::PrintToString(c.args);
        EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.args);
    }
}

// What --help prints is the one place a user learns the options without the man page.
TEST(FlashOptionsTest, UsageNamesEveryOption) {
    const std::string usage = usageText();
    for (const char* option :
         {"--timeout", "--reboot-first", "--no-reboot", "--elf", "--port", "--list", "--all",
          "--count", "--json", "-v, --verbose", "-h, --help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace kolbix::flash
