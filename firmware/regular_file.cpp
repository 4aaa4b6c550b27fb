#include "firmware/regular_file.h"

#include <cstring>

namespace kolbix {

std::string whyNotOpened(const RegularFile& file) {
    if (file.notRegular)
        return "not a regular file";
    return std::strerror(file.systemError);
}

}  // namespace kolbix
