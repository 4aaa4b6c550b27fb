#pragma once
// printf into a std::string of the length the text needs.
#include <cstdarg>
#include <string>

#include "base/printf_format.h"

namespace kolbix {

std::string formatString(const char* format, ...) KOLBIX_PRINTF(1, 2);
// The same for an argument list the caller has started; it is used up but not ended here.
std::string formatStringV(const char* format, va_list arguments) KOLBIX_PRINTF(1, 0);

}  // namespace kolbix
