#include "post_compile/system_conventions.h"

namespace kolbix {

char path_separator() {
    return '/';
}

const char* program_suffix() {
    return "";
}

const char* system_word() {
    return "LINUX";
}

bool loader_needs_display() {
    return true;
}

}  // namespace kolbix
