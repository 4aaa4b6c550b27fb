/*
 * Turns a loader message box into a decision for the console run: end with an exit code, or print
 * a message and go on. Titles are compared exactly, so one that matches none of them falls through
 * to the last return, where the run goes on.
 */
#include "flash/box_outcome.h"

#include "flash/exit_codes.h"
#include "loader/core/permission_hint.h"

namespace kolbix::flash {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \n");
    if (first == std::string::npos)
        return "";
    // Since a first character was found, the search from the end finds one too: "\n ab \n" gives 2
    // and 3, so two characters.
    return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

}  // namespace

BoxOutcome outcomeOfBox(const MessageBoxRequest& box) {
    if (box.title == "Auto Mode Disabled")
        return {true, EXIT_REBOOT, BACK_TOO_SOON_TEXT};
    if (box.title == "File Error" || box.title == "File Compatibility Error")
        return {true, EXIT_FILE, trimmed(box.text)};
    if (box.title == "File Too Large") {
        // The window's text offers to go on, which the command does not.
        return {true, EXIT_FILE,
                "the file contains data beyond the maximum usable address of this board: "
                "nothing was written"};
    }
    // The permission hint and anything else: said, and the wait goes on.
    if (box.title == PERMISSION_HINT_TITLE)
        return {false, 0, trimmed(box.text)};
    return {false, 0, box.title + ": " + oneLine(box.text)};
}

std::string oneLine(const std::string& text) {
    std::string line;
    bool space = false;
    for (const char c : trimmed(text)) {
        if (c == '\n' || c == ' ') {
            space = true;
            continue;
        }
        // A run of blanks and line breaks becomes one space, added only before the next character:
        // "a \n b" gives "a b".
        if (space && !line.empty())
            line += ' ';
        space = false;
        line += c;
    }
    return line;
}

}  // namespace kolbix::flash
