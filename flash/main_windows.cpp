#include <string>
#include <vector>

#include "base/wide_path.h"
#include "flash/flash_main.h"

// The wide entry point (linked with -municode): the ANSI argv cannot spell every file name,
// and the C runtime splits the wide command line by the same rules as the narrow one, without
// the shell32.dll that CommandLineToArgvW would load at every start.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(kolbix::utf8Text(argv[i]));
    return kolbix::flash::flashMain(arguments);
}
