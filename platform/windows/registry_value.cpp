#include "platform/windows/registry_value.h"

#include <cctype>

#include "base/format_string.h"

namespace kolbix::platform {

std::vector<std::string> registryTexts(const std::string& bytes) {
    std::vector<std::string> texts;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end == start)
            break;
        texts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

std::string registryText(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

bool beginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string usbIdPrefix(uint16_t vendorId, uint16_t productId) {
    return formatString("USB\\Vid_%04x&Pid_%04x", vendorId, productId);
}

}  // namespace kolbix::platform
