#pragma once
// What the post-compile tool hands to the loader, and where it finds the programs it starts.
#include <string>

namespace kolbix {

// The "dir:" and "file:" request lines in one piece. The directory always gets the system's
// separator appended: the loader joins directory and name directly. False when a value holds a
// line feed: it would end its request line early and the rest would reach the loader as
// commands of its own.
bool build_file_message(const std::string& path_arg, const std::string& file_arg,
                        std::string* message);

// True when value cannot be sent as part of one request line.
bool breaks_request_line(const std::string& value);

// tools_arg, the system's separator unless it ends with one, and the program's file name.
std::string tool_program_path(const std::string& tools_arg, const char* program);

}  // namespace kolbix
