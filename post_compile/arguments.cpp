/*
 * Sorts raw arguments into optional values by prefix, so a value given empty stays distinct from
 * one not given. Quotes are not touched while parsing; strip_quotes is a separate step for the
 * caller.
 */
#include "post_compile/arguments.h"

namespace kolbix {

namespace {
bool takeValue(const std::string& argument, const char* prefix, std::optional<std::string>* to) {
    std::string key = prefix;
    if (argument.compare(0, key.size(), key) != 0)
        return false;
    *to = argument.substr(key.size());
    return true;
}
}  // namespace

PostCompileArguments parse_arguments(const std::vector<std::string>& arguments) {
    PostCompileArguments parsed;
    for (const std::string& argument : arguments) {
        if (takeValue(argument, "-file=", &parsed.file_arg))
            continue;
        if (takeValue(argument, "-path=", &parsed.path_arg))
            continue;
        if (takeValue(argument, "-tools=", &parsed.tools_arg))
            continue;
        // Seven characters are compared, so "-rebootnow" sets the flag and "-reboo" does not.
        if (argument.compare(0, 7, "-reboot") == 0)
            parsed.reboot_flag = true;
    }
    return parsed;
}

std::string strip_quotes(const std::string& value) {
    // At size 2 the value is just the two quotes and stays.
    if (value.size() > 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace kolbix
