#pragma once
// The tools' command-line arguments, in UTF-8 on every system.
#include <string>
#include <vector>

namespace kolbix {

// The arguments after the program's name. On Windows they are read again from the wide
// command line, since argv holds them in the ANSI code page, which cannot hold every name.
std::vector<std::string> tool_arguments(int argc, char** argv);

}  // namespace kolbix
