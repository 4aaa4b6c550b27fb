#include <windows.h>

#include "base/wide_path.h"
#include "platform/windows/win_text.h"

namespace kolbix::platform {

std::string utf8OfWide(const wchar_t* text) {
    return text == nullptr ? std::string() : utf8Text(text);
}

std::wstring wideOfUtf8(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return std::wstring();
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

}  // namespace kolbix::platform
