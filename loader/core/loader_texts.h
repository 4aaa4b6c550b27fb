#pragma once
// Fixed texts the user and the build tools see.
#include "base/version.h"

namespace kolbix {

constexpr const char* LOADER_TITLE = "Kolbix";
constexpr const char* ABOUT_TITLE = "About Kolbix Loader";
constexpr const char* ABOUT_TEXT =
    "Kolbix Loader " KOLBIX_VERSION "\n\n\nKolbix Loader - free software under the MIT licence";
constexpr const char* LOG_WINDOW_TITLE = "Verbose Information";
constexpr const char* INSTANCE_NAME_PREFIX = "instance-Kolbix-";

}  // namespace kolbix
