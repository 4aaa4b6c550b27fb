#pragma once
// What hid.dll's parsed report descriptor tells of an open HID device.
#include <windows.h>

#include <cstddef>

#include "platform/hid_descriptor.h"

namespace kolbix::platform {

// The byte lengths of the device's reports, report id included, as every ReadFile, WriteFile
// and HidD_SetFeature must pass them; 0 when it has none of the kind.
struct HidReportLengths {
    size_t input = 0;
    size_t output = 0;
    size_t feature = 0;
};

// The top-level collection and the output values (HidP_GetCaps, HidP_GetValueCaps), in the
// form the identification of a bootloader reads on every system; false when the device gives
// no parsed descriptor (HidD_GetPreparsedData), which is also how a device that has left shows.
bool readHidCapabilities(HANDLE device, HidCapabilities* caps, HidReportLengths* lengths);

}  // namespace kolbix::platform
