/*
 * Checks how a message box of the loader logic becomes a console outcome: whether the run ends,
 * with which exit code and which message. The table runs through the titles that are known and one
 * that is not, and a second test covers the folding of text to one line.
 */
#include "flash/box_outcome.h"

#include <gtest/gtest.h>

#include "flash/exit_codes.h"
#include "loader/core/permission_hint.h"

namespace kolbix::flash {
namespace {

TEST(BoxOutcomeTest, BoxesOfTheLogic) {
    struct Case {
        const char* title;
        std::string text;
        bool endsRun;
        int exitCode;
        std::string message;
    };
    // An unknown title does not end the run, and its message is title and text on one line. The
    // permission hint keeps its line breaks, while the "File Too Large" text is replaced by
    // another wording.
    const Case cases[] = {
        {"Auto Mode Disabled", "Automatic mode has been disabled, because\n...", true, EXIT_REBOOT,
         BACK_TOO_SOON_TEXT},
        {"File Error", "Unable to program because the file is not readable\n", true, EXIT_FILE,
         "Unable to program because the file is not readable"},
        {"File Compatibility Error", "Error: \"a.hex\" is not compiled for this board.\n\n", true,
         EXIT_FILE, "Error: \"a.hex\" is not compiled for this board."},
        {"File Too Large", "The file contains data beyond the maximum usable\naddress.", true,
         EXIT_FILE,
         "the file contains data beyond the maximum usable address of this board: nothing was "
         "written"},
        {PERMISSION_HINT_TITLE, permissionHintText("/dev/hidraw3"), false, 0,
         "A Kolbix board in bootloader mode was found at\n/dev/hidraw3,\nbut this user has no "
         "permission to open it.\n\nInstall the udev rules once (udev/60-kolbix.rules,\nsee the "
         "README), then unplug and replug the board."},
        {"Something New", "a\nb\n", false, 0, "Something New: a b"},
    };
    for (const Case& c : cases) {
        const BoxOutcome outcome =
            outcomeOfBox({c.title, c.text, MessageIcon::Error, MessageButtons::Ok, false});
        EXPECT_EQ(outcome.endsRun, c.endsRun) << c.title;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.title;
        EXPECT_EQ(outcome.message, c.message) << c.title;
    }
}

TEST(BoxOutcomeTest, OneLine) {
    // Each run of blanks and line breaks becomes one space and none is left at the end, so blank
    // text folds to nothing.
    EXPECT_EQ(oneLine("Error: \"a\" is not.\n\nCompiled for:  \"X\"\nThis  board\n"),
              "Error: \"a\" is not. Compiled for: \"X\" This board");
    EXPECT_EQ(oneLine("\n \n"), "");
}

}  // namespace
}  // namespace kolbix::flash
