#pragma once
// Paths are UTF-8 inside the programs on every system; the Win32 calls take them as wide
// characters. Windows only (wide_path_windows.cpp).
#include <string>

namespace kolbix {

// The wide form of a UTF-8 path for a Win32 call; an absolute path at or beyond the classic
// limit of 260 characters is made full and given the \\?\ form, under which Windows takes up
// to 32767. Empty when `path` is no valid UTF-8.
std::wstring widePath(const std::string& path);

// The UTF-8 form of a wide text from a Win32 call (invalid UTF-16 becomes U+FFFD).
std::string utf8Text(const std::wstring& text);

}  // namespace kolbix
