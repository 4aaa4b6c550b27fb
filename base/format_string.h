#pragma once
// printf into a std::string of the length the text needs.
#include <cstdarg>
#include <string>

namespace kolbix {

std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for an argument list the caller has started; it is used up but not ended here.
std::string formatStringV(const char* format, va_list arguments)
    __attribute__((format(printf, 1, 0)));

}  // namespace kolbix
