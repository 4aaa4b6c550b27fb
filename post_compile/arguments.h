#pragma once
// The post-compile tool's command line.
#include <optional>
#include <string>
#include <vector>

namespace kolbix {

struct PostCompileArguments {
    std::optional<std::string> file_arg;   // the HEX file's name without ".hex"
    std::optional<std::string> path_arg;   // its directory
    std::optional<std::string> tools_arg;  // where kolbix and kolbix_reboot live
    bool reboot_flag = false;
};

// Each argument is matched by its beginning; a later one of a kind replaces an earlier one and
// anything unknown is ignored. arguments excludes the program name.
PostCompileArguments parse_arguments(const std::vector<std::string>& arguments);

// Build environments hand over quoted paths: a value longer than two characters that begins and
// ends with a double quote loses both quotes; anything else is kept as it is.
std::string strip_quotes(const std::string& value);

}  // namespace kolbix
