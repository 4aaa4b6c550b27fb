#pragma once
#include <wx/string.h>

#include <string>

namespace kolbix {

// File names on Linux are bytes; those that are not UTF-8 are shown byte for byte rather than
// as nothing at all.
inline wxString toWx(const std::string& text) {
    wxString converted = wxString::FromUTF8(text);
    if (converted.empty() && !text.empty())
        converted = wxString(text.c_str(), wxConvISO8859_1);
    return converted;
}

}  // namespace kolbix
