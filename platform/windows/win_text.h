#pragma once
// Texts at the Win32 calls are wide; inside they are UTF-8.
#include <string>

namespace kolbix::platform {

std::string utf8OfWide(const wchar_t* text);
std::wstring wideOfUtf8(const std::string& text);

}  // namespace kolbix::platform
