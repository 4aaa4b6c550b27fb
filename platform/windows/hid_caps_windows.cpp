#include <windows.h>
extern "C" {
#include <hidsdi.h>
}

#include <vector>

#include "platform/windows/hid_caps_windows.h"

namespace kolbix::platform {

namespace {

// Each output value the collection declares, as the usage of its field (its Usage Minimum when
// it names a range).
bool readOutputValueUsages(PHIDP_PREPARSED_DATA parsed, USHORT count, HidCapabilities* caps) {
    if (count == 0)
        return true;
    std::vector<HIDP_VALUE_CAPS> values(count);
    USHORT length = count;
    if (HidP_GetValueCaps(HidP_Output, values.data(), &length, parsed) != HIDP_STATUS_SUCCESS)
        return false;
    for (USHORT i = 0; i < length; ++i) {
        const HIDP_VALUE_CAPS& value = values[i];
        caps->outputValueUsages.push_back(value.IsRange ? value.Range.UsageMin
                                                        : value.NotRange.Usage);
    }
    return true;
}

}  // namespace

bool readHidCapabilities(HANDLE device, HidCapabilities* caps, HidReportLengths* lengths) {
    *caps = HidCapabilities{};
    PHIDP_PREPARSED_DATA parsed = nullptr;
    if (!HidD_GetPreparsedData(device, &parsed))
        return false;
    HIDP_CAPS top{};
    bool read = HidP_GetCaps(parsed, &top) == HIDP_STATUS_SUCCESS;
    if (read) {
        caps->usagePage = top.UsagePage;
        caps->usage = top.Usage;
        *lengths = HidReportLengths{top.InputReportByteLength, top.OutputReportByteLength,
                                    top.FeatureReportByteLength};
        read = readOutputValueUsages(parsed, top.NumberOutputValueCaps, caps);
    }
    HidD_FreePreparsedData(parsed);
    return read;
}

}  // namespace kolbix::platform
