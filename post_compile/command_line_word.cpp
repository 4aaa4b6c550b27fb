#include "post_compile/command_line_word.h"

namespace kolbix {

bool program_name_word(const std::string& path, std::string* word) {
    if (path.empty() || path.find_first_of(std::string("\"\0", 2)) != std::string::npos)
        return false;
    *word = "\"" + path + "\"";
    return true;
}

}  // namespace kolbix
