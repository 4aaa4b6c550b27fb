/*
 * Checks the text side of the client without any connection: banner and version parsing, status
 * fields, and the exact wording of user messages. Most tests walk a table of cases and name the
 * failing input in the assertion output. Output variables start with values that no accepted case
 * yields, which shows whether a refused input left them alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/client_settings.h"
#include "client/loader_status.h"
#include "client/loader_version.h"
#include "client/messages.h"

namespace kolbix {
namespace {

TEST(ParseBanner, AcceptsOnlyTheLoaderBannerAndReadsItsVersion) {
    struct Case {
        const char* text;
        bool accepted;
        int major;
        int minor;
    };
    // The accepted rows need digits on both sides of the dot, and text after the minor number is
    // ignored. The prefix must match in case as well.
    const Case cases[] = {
        {"Kolbix Loader 1.24", true, 1, 24},
        {"Kolbix Loader 2.0 beta, anything follows", true, 2, 0},
        {"Kolbix Loader 1.5", true, 1, 5},
        {"Kolbix Loader 1.", false, 0, 0},
        {"Kolbix Loader 1", false, 0, 0},
        {"Kolbix Loader .24", false, 0, 0},
        {"Kolbix Loader", false, 0, 0},
        {"kolbix loader 1.24", false, 0, 0},
        {"Kolbix Gateway 1.24", false, 0, 0},
        {"", false, 0, 0},
        {"Kolbix Loader 99999999999.1", false, 0, 0},  // does not fit: no version at all
    };
    for (const Case& c : cases) {
        // No banner in the table yields -7, so finding it afterwards proves the parser did not
        // write to the version on refusal.
        LoaderVersion version{-7, -7};
        EXPECT_EQ(parse_banner(c.text, &version), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(version.major, c.major) << c.text;
            EXPECT_EQ(version.minor, c.minor) << c.text;
        } else {
            EXPECT_EQ(version.major, -7) << "changed on refusal: " << c.text;
        }
    }
}

TEST(VersionTooOld, ComparesMajorFirstAndMinorOnlyWithinMajorOne) {
    struct Case {
        int major, minor, minimumMinor;
        bool tooOld;
    };
    // The minimum is a minor number of major version 1. Against 6, version 1.5 is too old while
    // 2.0 passes, although its minor is 0; 0.99 fails against 2 because its major is below 1.
    const Case cases[] = {
        {1, 5, 2, false}, {1, 5, 6, true},  {1, 6, 6, false},
        {2, 0, 6, false}, {0, 99, 2, true}, {1, 1, 2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_too_old({c.major, c.minor}, c.minimumMinor), c.tooOld)
            << c.major << "." << c.minor << " against 1." << c.minimumMinor;
    }
}

// A single-digit minor gets a leading zero, so minor 5 shows as 1.05 and the minimum of 6 as 1.06.
TEST(UpgradeMessage, ShowsFoundAndMinimumVersionsWithTwoDigitMinors) {
    EXPECT_EQ(upgrade_message({1, 5}, 6),
              "Please upgrade Kolbix Loader application.  Found version 1.05, but the minimum "
              "required is 1.06.\n");
}

TEST(ParseField, TakesAnySeparatorAndRefusesWhatIsNoNumber) {
    struct Case {
        const char* text;
        const char* key;
        bool accepted;
        int value;
    };
    // The key "online" is also the start of "online_count:5". Only the lack of a number after the
    // separator keeps that count out of the online field, so this refusal must stay.
    const Case cases[] = {
        {"readable:1", "readable", true, 1},    {"readable=0", "readable", true, 0},
        {"readable 1", "readable", true, 1},    {"state:-3", "state", true, -3},
        {"state: 7", "state", true, 7},  // white space before the number is skipped
        {"state:12abc", "state", true, 12},     {"readable", "readable", false, 0},
        {"readable:", "readable", false, 0},    {"readable:x", "readable", false, 0},
        {"online_count:5", "online", false, 0},  // "count" is no number
        {"Readable:1", "readable", false, 0},   {"state:99999999999", "state", false, 0},
    };
    for (const Case& c : cases) {
        int value = -99;
        EXPECT_EQ(parse_int_field(c.text, c.key, &value), c.accepted) << c.text;
        // One check covers both outcomes: the parsed number when accepted, or the untouched -99
        // when refused.
        EXPECT_EQ(value, c.accepted ? c.value : -99) << c.text;
    }
}

TEST(ParseField, UnsignedFieldsTakeTheWholeThirtyTwoBitRangeOnly) {
    uint32_t value = 7;
    // 4294967295 is 2^32 - 1, the largest value the field can hold; one more must be refused, not
    // wrapped to 0.
    EXPECT_TRUE(parse_uint_field("online_count:4294967295", "online_count", &value));
    EXPECT_EQ(value, 4294967295u);
    value = 7;
    EXPECT_FALSE(parse_uint_field("online_count:4294967296", "online_count", &value));
    // A minus sign needs its own refusal, because C conversions such as strtoul accept "-1" and
    // wrap it to a huge number.
    EXPECT_FALSE(parse_uint_field("online_count:-1", "online_count", &value));
    EXPECT_EQ(value, 7u);
}

TEST(ApplyStatusLine, SendsEachLineToItsFieldAndIgnoresTheRest) {
    LoaderStatus status;
    // The two counts and the state carry different numbers, 12, 11 and 3, so a line that lands in
    // the wrong one of these fields shows up below. The lines for dir, file and code_size and the
    // garbage must pass without disturbing them.
    for (const char* line :
         {"dir:/tmp/build/", "file:blink.hex", "readable:1", "auto:1", "online:1",
          "online_count:12", "offline_count:11", "state:3", "code_size:32256", "garbage"}) {
        apply_status_line(line, &status);
    }
    EXPECT_EQ(status.readable, 1);
    EXPECT_EQ(status.auto_mode, 1);
    EXPECT_EQ(status.online, 1);
    EXPECT_EQ(status.online_count, 12u);
    EXPECT_EQ(status.offline_count, 11u);
    EXPECT_EQ(status.state, 3);
}

TEST(Messages, NameTheSupportAddressAndTheToolsMark) {
    std::string address = support_address();
    // Stops the test here, since the expected texts below are built around this address.
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(report_this_message(ClientTool::Reboot),
              "This error should never happen.  Please report this to " + address +
                  ", hopefully with enough information to reproduce the problem so it can be "
                  "understood and fixed!");
    // The post-compile tool's text differs from the reboot tool's only by the words "(when using
    // Arduino)".
    EXPECT_EQ(report_this_message(ClientTool::PostCompile),
              "This error should never happen (when using Arduino).  Please report this to " +
                  address +
                  ", hopefully with enough information to reproduce the problem so it can be "
                  "understood and fixed!");
    // The mark in brackets tells which tool failed: (tpc) for the post-compile tool and (tr) for
    // the reboot tool.
    EXPECT_EQ(status_error_message(postCompileToolSettings()),
              "Error reading Kolbix Loader status!  (tpc)" +
                  report_this_message(ClientTool::PostCompile));
    EXPECT_EQ(
        status_error_message(rebootToolSettings()),
        "Error reading Kolbix Loader status!  (tr)" + report_this_message(ClientTool::Reboot));
    EXPECT_EQ(not_found_message(),
              "Unable find Kolbix Loader.  Is the Kolbix Loader application running?\n"
              "Is a firewall (eg, ZoneAlarm) blocking localhost communication?\n");
}

}  // namespace
}  // namespace kolbix
