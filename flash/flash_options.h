#pragma once
// The command line of kolbix_flash, parsed into options without touching anything else, so
// that every spelling is tested as a table.
#include <string>
#include <vector>

namespace kolbix::flash {

struct FlashOptions {
    std::string hexPath;         // the firmware; empty only for --list and --help
    std::string elfPath;         // --elf: the ELF file to check it with; empty: the one beside it
    double timeoutSeconds = -1;  // below 0: wait for a board without end
    bool rebootFirst = false;
    bool noReboot = false;
    std::string port;  // sysfs USB port path ("1-2.3"); empty: any port
    bool list = false;
    bool all = false;
    int count = 0;  // --all: boards before the run ends; 0: until interrupted
    bool json = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct ParsedArguments {
    bool ok = false;
    FlashOptions options;
    std::string error;  // what was wrong, for the usage message, when !ok
};

// `arguments` without the program name.
ParsedArguments parseFlashArguments(const std::vector<std::string>& arguments);

// The usage text printed for --help and after a usage error.
const char* usageText();

}  // namespace kolbix::flash
