#include "post_compile/system_conventions.h"

namespace kolbix {

char path_separator() {
    return '\\';
}

const char* program_suffix() {
    return ".exe";
}

const char* system_word() {
    return "WINDOWS";
}

// A Windows program always has its desktop; there is no display to name.
bool loader_needs_display() {
    return false;
}

}  // namespace kolbix
