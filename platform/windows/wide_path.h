#pragma once
// Paths are UTF-8 inside the programs and wide characters at the system's calls.
#include <string>

namespace kolbix::platform {

// The UTF-8 text in UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring widePath(const std::string& utf8);

}  // namespace kolbix::platform
