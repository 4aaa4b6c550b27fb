#pragma once
#include <string>

namespace kolbix {

// Ten lines, the first and the last empty.
std::string usage_text();

}  // namespace kolbix
