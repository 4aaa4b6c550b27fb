#pragma once
// Interim copy of the board catalogue interface, used only until the board library provides it.
#include <cstdint>

#include "board/hid_device.h"

namespace kolbix {

int32_t boardCodeSize(const HidDevice* device);
int32_t boardBlockSize(const HidDevice* device);
const char* boardName(int32_t codeSize);

}  // namespace kolbix
