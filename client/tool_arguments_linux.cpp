#include "client/tool_arguments.h"

namespace kolbix {

std::vector<std::string> tool_arguments(int argc, char** argv) {
    if (argc < 1)
        return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kolbix
