#include "flash/flash_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

#include "platform/usb_port.h"

namespace kolbix::flash {

namespace {

// A year: far beyond any wait for a board, and far inside what the clock's nanoseconds can
// count from now (a double of 1e10 seconds overflowed the deadline into the past).
constexpr double LONGEST_TIMEOUT_SECONDS = 365.0 * 24 * 3600;

bool parseSeconds(const std::string& text, double* seconds) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 ||
        value > LONGEST_TIMEOUT_SECONDS)
        return false;
    *seconds = value;
    return true;
}

bool parseCount(const std::string& text, int* count) {
    // strtol would skip leading blanks and take a sign, so the first character has to be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // 0 is refused because a count of 0 means running until interrupted. The upper limit also
    // keeps the cast to int from losing anything.
    if (errno != 0 || *end != '\0' || value < 1 || value > 1000000)
        return false;
    *count = static_cast<int>(value);
    return true;
}

using ValueSetter = std::function<bool(FlashOptions&, const std::string&)>;

// Each setter stores the value and returns whether it is acceptable. It may store a bad one before
// saying so, since refused() then drops the options altogether.
const std::map<std::string, ValueSetter>& optionsWithValue() {
    static const std::map<std::string, ValueSetter> table = {
        {"--timeout",
         [](FlashOptions& o, const std::string& v) { return parseSeconds(v, &o.timeoutSeconds); }},
        {"--port",
         [](FlashOptions& o, const std::string& v) {
             o.port = v;
             return platform::isUsbPortName(v);
         }},
        {"--count", [](FlashOptions& o, const std::string& v) { return parseCount(v, &o.count); }},
        {"--elf",
         [](FlashOptions& o, const std::string& v) {
             o.elfPath = v;
             return !v.empty();
         }},
    };
    return table;
}

// Maps each spelling to the member it sets, so a short and a long form share one field. A flag can
// only switch its member on.
const std::map<std::string, bool FlashOptions::*>& flags() {
    static const std::map<std::string, bool FlashOptions::*> table = {
        {"--reboot-first", &FlashOptions::rebootFirst},
        {"--no-reboot", &FlashOptions::noReboot},
        {"--list", &FlashOptions::list},
        {"--all", &FlashOptions::all},
        {"--json", &FlashOptions::json},
        {"-v", &FlashOptions::verbose},
        {"--verbose", &FlashOptions::verbose},
        {"-h", &FlashOptions::help},
        {"--help", &FlashOptions::help},
        {"--version", &FlashOptions::version},
    };
    return table;
}

// Starts from a fresh result, so ok stays false and the caller gets default options, not those
// read up to the error.
ParsedArguments refused(std::string error) {
    ParsedArguments parsed;
    parsed.error = std::move(error);
    return parsed;
}

// The first option given that only a run that programs a board can use; "" when none is.
// A listing that took them silently would let a typo of the mode pass for a run.
std::string optionListCannotTake(const FlashOptions& o) {
    const std::pair<bool, const char*> given[] = {
        {o.all, "--all"},
        {o.rebootFirst, "--reboot-first"},
        {o.noReboot, "--no-reboot"},
        {o.timeoutSeconds >= 0, "--timeout"},
        {o.count > 0, "--count"},
        {!o.elfPath.empty(), "--elf"},
    };
    for (const auto& [isGiven, name] : given) {
        if (isGiven)
            return name;
    }
    return "";
}

// The combinations that make no sense, checked once every argument has been read.
std::string combinationError(const FlashOptions& o, size_t files) {
    if (o.help || o.version)
        return "";
    if (o.list) {
        if (files > 0)
            return "--list takes no file";
        const std::string other = optionListCannotTake(o);
        return other.empty() ? "" : "--list cannot be combined with " + other;
    }
    // Production mode waits for boards put into their bootloaders; which running board it would
    // ask is not for it to guess.
    if (o.all && o.rebootFirst)
        return "--all cannot be combined with --reboot-first";
    if (files == 0)
        return "no firmware file given";
    if (files > 1)
        return "only one firmware file may be given";
    if (o.count > 0 && !o.all)
        return "--count needs --all";
    return "";
}

}  // namespace

ParsedArguments parseFlashArguments(const std::vector<std::string>& arguments) {
    ParsedArguments parsed;
    FlashOptions& o = parsed.options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" counts as a file name, and after "--" so does everything else, which lets a
        // file name begin with a dash.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (auto flag = flags().find(argument); flag != flags().end()) {
            o.*(flag->second) = true;
            continue;
        }
        const size_t equals = argument.find('=');
        // Without an equals sign, substr() up to npos takes the whole argument. "--port=1-2.3"
        // splits into "--port" and "1-2.3", while "--json=1" is an unknown option because flags
        // are matched whole.
        const std::string name = argument.substr(0, equals);
        auto option = optionsWithValue().find(name);
        if (option == optionsWithValue().end())
            return refused("unknown option " + argument);
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like and steps past it, so the loop does
            // not read it again as a file or option. When an option is repeated, the last value
            // stays.
            value = arguments[++i];
        } else {
            return refused(name + " needs a value");
        }
        if (!option->second(o, value))
            return refused("bad value for " + name + ": \"" + value + "\"");
    }
    const std::string error = combinationError(o, files.size());
    if (!error.empty())
        return refused(error);
    if (!files.empty())
        o.hexPath = files[0];
    parsed.ok = true;
    return parsed;
}

const char* usageText() {
    return "usage: kolbix_flash [options] FILE.hex\n"
           "       kolbix_flash --list [--json]\n"
           "       kolbix_flash --all [--count N] [options] FILE.hex\n"
           "Puts FILE.hex into a Kolbix board waiting in its bootloader (the ELF file beside\n"
           "it is checked as the loader checks it).\n"
           "  --timeout SECONDS  give up when no board came within this time (exit code 3);\n"
           "                     at most 31536000 (a year)\n"
           "  --reboot-first     ask a board running its program to enter the bootloader first\n"
           "  --no-reboot        leave the board in its bootloader after programming\n"
           "  --elf FILE         check the firmware with this ELF file instead of the one beside "
           "it\n"
           "  --port PORT        only the board on this USB port (e.g. 1-2.3, see --list)\n"
           "  --list             the boards present, in their bootloader and running\n"
           "  --all [--count N]  production mode: every board that enters its bootloader\n"
           "  --json             one JSON object per line on standard output\n"
           "  -v, --verbose      the log lines as well\n"
           "  -h, --help         this text\n"
           "  --version          the program's name and version\n"
           "Exit codes: 0 programmed, 1 usage, 2 file, 3 no board, 4 write failed or board\n"
           "lost, 5 a reboot failed (into the bootloader when asked, or out of it) or board\n"
           "back too soon, 6 board busy, 7 standard output could not be written, 130\n"
           "interrupted.\n";
}

}  // namespace kolbix::flash
