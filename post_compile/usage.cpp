/*
 * Holds the help text as one string, so that the program's output can be compared with it byte for
 * byte; the final newline is part of it.
 */
#include "post_compile/usage.h"

namespace kolbix {

std::string usage_text() {
    return "\n"
           "kolbix_post_compile - inform the Kolbix Loader of freshly compiled code\n"
           "\n"
           "Usage:\n"
           "   kolbix_post_compile -file=<file> -path=<path> -tools=<toolspath>\n"
           "\n"
           "       <file> - The code to program (without .hex) to your Kolbix board\n"
           "       <path> - The directory where <file.hex> is located\n"
           "       <toolspath> - The directory where the Kolbix Loader is located\n"
           "\n";
}

}  // namespace kolbix
