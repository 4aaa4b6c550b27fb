#include <windows.h>

#include "client/tool_arguments.h"

// After windows.h, which it needs.
#include <shellapi.h>

#include "base/wide_path.h"

namespace kolbix {

std::vector<std::string> tool_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Without the wide line, the narrow one is all there is.
        return argc < 1 ? std::vector<std::string>()
                        : std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8Text(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace kolbix
