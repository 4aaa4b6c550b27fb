/*
 * Decides whether the environment names a display and builds the terminal command to suggest when
 * it does not. Both words of that command go through shellWord, so it can be pasted into a shell
 * as printed.
 */
#include "post_compile/no_display_hint.h"

#include "post_compile/file_message.h"

namespace kolbix {

namespace {

bool setAndNotEmpty(const char* value) {
    return value != nullptr && *value != '\0';
}

bool needsQuotes(const std::string& word) {
    // Unquoted, an empty word would vanish from the command line.
    if (word.empty())
        return true;
    for (char c : word) {
        // Anything outside this list gets quotes, so a space, "$" or a non-ASCII byte is covered
        // without being named.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string("/._-+=:,@%").find(c) != std::string::npos;
        if (!plain)
            return true;
    }
    return false;
}

// The word as a POSIX shell reads it back: in single quotes when it needs any, a single quote
// of its own closing, escaped and reopening them.
std::string shellWord(const std::string& word) {
    if (!needsQuotes(word))
        return word;
    std::string quoted = "'";
    for (char c : word) {
        // The word it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

bool display_named(const std::function<const char*(const char* name)>& lookup) {
    return setAndNotEmpty(lookup("DISPLAY")) || setAndNotEmpty(lookup("WAYLAND_DISPLAY"));
}

std::string no_display_line(const std::string& tools_arg, const std::string& path_arg,
                            const std::string& file_arg) {
    const std::string program = tool_program_path(tools_arg, "kolbix_flash");
    // A trailing "/" is not doubled here, unlike in the "dir:" line: "/home/a b/" and "my blink"
    // give "/home/a b/my blink.hex".
    std::string hexFile = path_arg;
    if (hexFile.empty() || hexFile.back() != '/')
        hexFile += '/';
    hexFile += file_arg + ".hex";
    return "No display for the loader's window: program the board with " + shellWord(program) +
           " " + shellWord(hexFile);
}

}  // namespace kolbix
