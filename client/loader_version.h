#pragma once
// The loader's version as its banner announces it, and the tools' oldest acceptable one.
#include <string>

namespace kolbix {

struct LoaderVersion {
    int major = 0;
    int minor = 0;
};

// True when text is a loader banner: "Kolbix Loader " and then two decimal numbers separated by
// a point; anything may follow. Sets *version only then.
bool parse_banner(const std::string& text, LoaderVersion* version);

// Older than 1.<minimum_minor>; any major version of 2 or more is new enough.
bool version_too_old(const LoaderVersion& version, int minimum_minor);

// The one line that tells the user to upgrade, ending in a line feed.
std::string upgrade_message(const LoaderVersion& version, int minimum_minor);

}  // namespace kolbix
