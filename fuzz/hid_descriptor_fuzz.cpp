// Report descriptors come from whatever device is plugged in; the parser must refuse or
// accept any byte string without reading outside it, and an accepted one must make sense.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so reading one byte past it is caught.
    std::vector<uint8_t> descriptor(data, data + size);
    kolbix::platform::HidCapabilities caps;
    if (kolbix::platform::parseReportDescriptor(descriptor.data(), descriptor.size(), &caps)) {
        // Each output value stems from an Output item of one byte at least.
        if (caps.outputValueUsages.size() > size) {
            std::abort();
        }
    }
    return 0;
}
