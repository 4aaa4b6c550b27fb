#pragma once
// What becomes of a message box of the loader's logic in the console: where the window asks or
// warns, the command says so on stderr and, for the boxes that stop the window's operation,
// ends with its exit code.
#include <string>

#include "loader/core/loader_ui.h"

namespace kolbix::flash {

struct BoxOutcome {
    bool endsRun = false;
    int exitCode = 0;     // when it ends the run
    std::string message;  // for stderr, without the program's name
};

// The text kolbix_flash gives for the board that came back too soon.
constexpr const char* BACK_TOO_SOON_TEXT =
    "the board came back to its bootloader within a second of its reboot: the new program may "
    "not start (or the button is held)";

BoxOutcome outcomeOfBox(const MessageBoxRequest& box);

// The box's text on one line, for the plain result line.
std::string oneLine(const std::string& text);

}  // namespace kolbix::flash
