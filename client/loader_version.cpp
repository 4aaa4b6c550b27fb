/*
 * Reads the version out of a banner, compares it with the minimum and words the upgrade request.
 * Major and minor are kept as separate integers, so 1.6 is older than 1.24.
 */
#include "client/loader_version.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "client/decimal.h"

namespace kolbix {

namespace {
constexpr char BANNER_PREFIX[] = "Kolbix Loader ";
constexpr size_t BANNER_PREFIX_LENGTH = sizeof(BANNER_PREFIX) - 1;
}  // namespace

bool parse_banner(const std::string& text, LoaderVersion* version) {
    if (text.compare(0, BANNER_PREFIX_LENGTH, BANNER_PREFIX) != 0)
        return false;
    // c_str() stops the number reader at the end even when the line held no terminator.
    const char* p = text.c_str() + BANNER_PREFIX_LENGTH;
    long long major = 0;
    long long minor = 0;
    if (!readDecimal(p, INT_MIN, INT_MAX, &major, &p))
        return false;
    if (*p != '.')
        return false;
    // No end pointer is asked for, so text after the minor number is ignored.
    if (!readDecimal(p + 1, INT_MIN, INT_MAX, &minor, nullptr))
        return false;
    version->major = static_cast<int>(major);
    version->minor = static_cast<int>(minor);
    return true;
}

bool version_too_old(const LoaderVersion& version, int minimum_minor) {
    return version.major < 1 || (version.major == 1 && version.minor < minimum_minor);
}

std::string upgrade_message(const LoaderVersion& version, int minimum_minor) {
    char line[160];
    // %02d pads the minor number, so 1.6 is shown as 1.06. The fixed text takes 91 characters and
    // an int at most 11, so 160 bytes hold the line.
    std::snprintf(line, sizeof line,
                  "Please upgrade Kolbix Loader application.  Found version %d.%02d, but the "
                  "minimum required is %d.%02d.\n",
                  version.major, version.minor, 1, minimum_minor);
    return line;
}

}  // namespace kolbix
