// Interim loaded file status, replaced by the firmware library's as soon as it lands.
#include "firmware/loaded_file.h"

#include <sys/stat.h>

#include "firmware/log.h"

namespace kolbix {

// Returns nanoseconds, so two saves within one second can still differ. Zero means an empty folder
// or name, or a file that stat cannot reach.
int64_t getFileModifiedTime(const std::string& dir, const std::string& name) {
    if (dir.empty() || name.empty())
        return 0;
    std::string path = dir;
    if (path.back() != '/')
        path += '/';
    path += name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::string refreshFileStatus(LoadedFile& file, FirmwareImage& image,
                              const std::function<int32_t()>& currentCodeSize) {
    std::string line;
    // The two parts are joined as they are, so a non-empty fileDir must already end in a slash.
    std::string path = file.fileDir + file.fileName;
    struct stat info;
    if (file.fileName.empty()) {
        line = "No file specified";
        file.fileReadable = false;
    } else if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.fileReadable = false;
        line = file.fileName + " (unreadable)";
    } else {
        int count = readHexFile(image, path);
        if (count < 0) {
            file.fileReadable = false;
            line = file.fileName + " (unreadable)";
        } else {
            file.fileReadable = true;
            int32_t codeSize = currentCodeSize();
            // Dividing as doubles keeps the fraction: 645 bytes on a 64512 byte chip give about
            // 1.0 percent, where integer division would give 0.
            double used = double(count) / double(codeSize) * 100.0;
            logLine("File \"%s\". %d bytes, %.0f%% used", file.fileName.c_str(), count, used);
            // Size is judged by address, not by byte count: one byte at codeSize or above makes a
            // tiny file too large. The file still counts as readable then.
            if (imageHasData(image, codeSize, IMAGE_SIZE - 1)) {
                line = file.fileName + " (too large!)";
                logLine("File contains data beyond chip size, yikes!");
            } else {
                char text[64];
                std::snprintf(text, sizeof text, ", %.0f%% used", used);
                line = file.fileName + text;
            }
        }
    }
    // The time is recorded on every path, also for an unreadable file, so later comparisons start
    // from this attempt.
    file.fileModifiedTime = getFileModifiedTime(file.fileDir, file.fileName);
    return line;
}

}  // namespace kolbix
