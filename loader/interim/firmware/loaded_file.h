#pragma once
// Interim copy of the loaded file interface, used only until the firmware library provides it.
#include <cstdint>
#include <functional>
#include <string>

#include "firmware/firmware_image.h"

namespace kolbix {

struct LoadedFile {
    std::string fileDir;
    std::string fileName;
    bool fileReadable = false;
    int64_t fileModifiedTime = 0;
};

int64_t getFileModifiedTime(const std::string& dir, const std::string& name);

// Re-reads the file into the image and returns the line for the status bar.
std::string refreshFileStatus(LoadedFile& file, FirmwareImage& image,
                              const std::function<int32_t()>& currentCodeSize);

}  // namespace kolbix
