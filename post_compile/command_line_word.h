#pragma once
// The program's own name as the first word of a Windows command line.
#include <string>

namespace kolbix {

// The path in double quotes, which the C runtime and CommandLineToArgvW read back as the one
// word argv[0] whatever spaces or other characters it holds: the program name ends only at the
// next double quote, and backslashes stay as they are. False for a path that holds a double
// quote (no file name on Windows can) or a NUL, or is empty: it could not come back whole.
bool program_name_word(const std::string& path, std::string* word);

}  // namespace kolbix
