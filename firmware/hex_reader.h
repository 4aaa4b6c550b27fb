#pragma once
// Intel HEX reader: clears the firmware image and fills it from a file.
#include <cstddef>
#include <string>

#include "firmware/firmware_image.h"

namespace kolbix {

constexpr int HEX_UNREADABLE = -1;
constexpr int HEX_PARSE_ERROR = -2;

// Why a read failed, for callers that say so in their own words rather than the log's.
struct HexReadError {
    int code = 0;         // HEX_UNREADABLE or HEX_PARSE_ERROR; 0 after a good read
    int line = 0;         // the line of a parse error
    int systemError = 0;  // errno of a failed open or read, when the system gave one
};

// Returns the image's byteCount (>= 0) on success; HEX_UNREADABLE when the file cannot be
// opened or read, after logging "ihex: Unable to read file <path>"; HEX_PARSE_ERROR after
// logging "ihex: parse error line <n>". On a parse error the image keeps what was stored
// before the failure.
int readHexFile(FirmwareImage& image, const std::string& path, HexReadError* error = nullptr);

// The same reader over a file the caller has opened and checked already; `path` only names
// it in the log. Reads from the descriptor's current offset and leaves it open.
int readHexOpenFile(FirmwareImage& image, int fd, const std::string& path,
                    HexReadError* error = nullptr);

// The same reader over text already in memory (tests and the fuzzer use it). Never fails with
// HEX_UNREADABLE.
int readHexText(FirmwareImage& image, const char* text, size_t length);

}  // namespace kolbix
