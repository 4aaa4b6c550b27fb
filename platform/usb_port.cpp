#include "platform/usb_port.h"

namespace kolbix::platform {

namespace {

// Checks the half-open range from..to. An empty range is no number, which is what rejects "1-" and
// "1-2.".
bool isNumber(const std::string& text, size_t from, size_t to) {
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// "2-1.3" (a device) or the device part of "2-1.3:1.0" (one of its interfaces); "" otherwise.
std::string portOfComponent(const std::string& name) {
    const size_t colon = name.find(':');
    const std::string device = name.substr(0, colon);
    // With a colon, both numbers after it are required: "1-2:1.0" gives "1-2", but "1-2:1" has no
    // dot and gives "".
    if (colon != std::string::npos) {
        const size_t dot = name.find('.', colon);
        if (dot == std::string::npos || !isNumber(name, colon + 1, dot) ||
            !isNumber(name, dot + 1, name.size()))
            return "";
    }
    return isUsbPortName(device) ? device : std::string();
}

}  // namespace

bool isUsbPortName(const std::string& text) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || !isNumber(text, 0, dash))
        return false;
    size_t from = dash + 1;
    // For "3-1.4.2" the rounds check "1", "4" and "2"; the one without a following dot ends the
    // loop.
    for (;;) {
        const size_t dot = text.find('.', from);
        const size_t to = dot == std::string::npos ? text.size() : dot;
        if (!isNumber(text, from, to))
            return false;
        if (dot == std::string::npos)
            return true;
        from = dot + 1;
    }
}

std::string usbPortOfSysfsPath(const std::string& sysfsPath) {
    std::string port;
    size_t from = 0;
    while (from <= sysfsPath.size()) {
        size_t slash = sysfsPath.find('/', from);
        if (slash == std::string::npos)
            slash = sysfsPath.size();
        const std::string found = portOfComponent(sysfsPath.substr(from, slash - from));
        if (!found.empty())
            port = found;  // the deepest one: a hub's port comes before its children's
        from = slash + 1;
    }
    return port;
}

}  // namespace kolbix::platform
