#include <windows.h>

#include <string>
#include <vector>

#include "flash/flash_main.h"

namespace {

std::string utf8Of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

}  // namespace

// The wide entry point (linked with -municode): the ANSI argv cannot spell every file name,
// and the C runtime splits the wide command line by the same rules as the narrow one, without
// the shell32.dll that CommandLineToArgvW would load at every start.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(utf8Of(argv[i]));
    return kolbix::flash::flashMain(arguments);
}
