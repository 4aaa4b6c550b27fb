#pragma once
// A registry value or device property as the system handed it over: its type and its bytes,
// unchecked. The searches decide what to make of it.
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::platform {

// The system's numbers for the two types the searches read (REG_SZ, REG_MULTI_SZ).
constexpr uint32_t REGISTRY_TEXT = 1;
constexpr uint32_t REGISTRY_TEXT_LIST = 7;

struct RegistryValue {
    uint32_t type = 0;
    std::string bytes;
};

// The texts of a REG_MULTI_SZ, up to its empty text or the end of the bytes, whichever comes
// first; a last text without its NUL counts.
std::vector<std::string> registryTexts(const std::string& bytes);

// A REG_SZ's text, without the NUL (and whatever follows one) that it may or may not carry.
std::string registryText(const std::string& bytes);

// True when text begins with prefix, letters compared without regard to case.
bool beginsWithIgnoringCase(const std::string& text, const std::string& prefix);

// "USB\Vid_16c0&Pid_0483": how the system's device ids begin for a USB device with these ids.
std::string usbIdPrefix(uint16_t vendorId, uint16_t productId);

}  // namespace kolbix::platform
