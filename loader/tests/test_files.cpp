#include "loader/tests/test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace kolbix {

// A name nobody has taken: create_directory makes it only when it is new. The standard library
// alone, so that the same helper serves on every system.
TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("kolbix-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error))
            path_ = candidate.string();
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {
std::string record(uint16_t address, uint8_t type, const std::vector<uint8_t>& bytes) {
    unsigned sum = unsigned(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", unsigned(bytes.size()), address, type);
    std::string line = text;
    for (uint8_t byte : bytes) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    // The checksum makes the record's bytes add up to 0 modulo 256: 02 00 00 04 00 00 sum to 6,
    // giving FA. The outer mask turns 0x100 into 00.
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}
}  // namespace

std::string hexWithBytes(uint32_t address, int count) {
    std::string hex;
    // No upper half equals this, so the first chunk gets its type 4 record even at address 0.
    uint32_t segment = ~0u;
    for (int done = 0; done < count;) {
        uint32_t at = address + uint32_t(done);
        if ((at >> 16) != segment) {
            segment = at >> 16;
            hex += record(0, 4, {uint8_t(segment >> 8), uint8_t(segment)});
        }
        // A data record holds a 16-bit offset, so a chunk stops at the 64 KiB edge: 32 bytes from
        // 0xFFF0 become 16 there and 16 at offset 0 after a new type 4 record.
        int chunk = std::min({32, count - done, int(0x10000 - (at & 0xFFFF))});
        std::vector<uint8_t> bytes(static_cast<size_t>(chunk));
        for (int i = 0; i < chunk; ++i)
            bytes[size_t(i)] = uint8_t(at + uint32_t(i));
        hex += record(uint16_t(at & 0xFFFF), 0, bytes);
        done += chunk;
    }
    return hex + ":00000001FF\n";
}

}  // namespace kolbix
