#include "firmware/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/log.h"

namespace kolbix::test {

LogCollector::LogCollector() {
    // The callback holds `this`, so the object has to stay at its address while bound.
    bindLog([this](const std::string& line) { lines.push_back(line); });
}

LogCollector::~LogCollector() {
    bindLog(nullptr);
}

// A name nobody has taken: create_directory makes it only when it is new. The standard library
// alone, so that the same helper serves on every system.
ScratchDir::ScratchDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("kolbix-fw-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error))
            path_ = candidate.string() + "/";
    }
    if (path_.empty())
        ADD_FAILURE() << "no scratch directory";
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& contents) const {
    const std::string file = path_ + name;
    // The temporary stream closes at the end of this statement, so the contents are flushed before
    // the caller gets the path.
    std::ofstream(file, std::ios::binary) << contents;
    return file;
}

std::string hexRecord(int type, int address, const std::vector<uint8_t>& data, int checksumDelta) {
    char field[16];
    std::string line = ":";
    // The address must fit 16 bits. Type 0, address 0x0100 and one byte 0x02 sum to 1+1+0+0+2 = 4,
    // so the checksum is FC and the record ":0101000002FC".
    int sum = static_cast<int>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(field, sizeof field, "%02X%04X%02X", static_cast<unsigned>(data.size()),
                  static_cast<unsigned>(address), static_cast<unsigned>(type));
    line += field;
    for (uint8_t byte : data) {
        std::snprintf(field, sizeof field, "%02X", byte);
        line += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X", (-sum + checksumDelta) & 0xFF);
    return line + field + "\n";
}

std::string hexData(int address, const std::vector<uint8_t>& data) {
    return hexRecord(0, address, data);
}

std::string hexLinearAddress(int value, int checksumDelta) {
    return hexRecord(4, 0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)},
                     checksumDelta);
}

uint8_t pattern(int address) {
    // The shifted term makes neighbouring 256-byte pages differ: pattern(0) is 0, pattern(256) is
    // 1.
    return static_cast<uint8_t>(address * 7 + (address >> 8));
}

std::string hexOf(int first, const std::vector<uint8_t>& bytes) {
    std::string text;
    // No address from 0 up has segment -1, so an address record comes first even for segment 0.
    int segment = -1;
    const int end = first + static_cast<int>(bytes.size());
    for (int a = first; a < end; a += 16) {
        // The segment is looked at once per record, so a range that crosses 64 KiB needs `first`
        // to be a multiple of 16.
        if (a >> 16 != segment) {
            segment = a >> 16;
            text += hexLinearAddress(segment);
        }
        const auto from = bytes.begin() + (a - first);
        text += hexData(a & 0xFFFF, std::vector<uint8_t>(from, from + std::min(16, end - a)));
    }
    return text;
}

std::string hexCovering(int first, int length) {
    std::vector<uint8_t> bytes;
    for (int a = first; a < first + length; ++a)
        bytes.push_back(pattern(a));
    return hexOf(first, bytes) + HEX_END;
}

std::unique_ptr<FirmwareImage> newImage() {
    auto image = std::make_unique<FirmwareImage>();
    clearImage(*image);
    return image;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace kolbix::test
