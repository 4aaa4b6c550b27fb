#include "post_compile/file_message.h"

#include "post_compile/system_conventions.h"

namespace kolbix {

bool breaks_request_line(const std::string& value) {
    return value.find('\n') != std::string::npos;
}

bool build_file_message(const std::string& path_arg, const std::string& file_arg,
                        std::string* message) {
    if (breaks_request_line(path_arg) || breaks_request_line(file_arg))
        return false;
    *message = "dir:" + path_arg + path_separator() + "\nfile:" + file_arg + ".hex\n";
    return true;
}

std::string tool_program_path(const std::string& tools_arg, const char* program) {
    std::string path = tools_arg;
    if (path.empty() || path.back() != path_separator())
        path += path_separator();
    return path + program + program_suffix();
}

}  // namespace kolbix
