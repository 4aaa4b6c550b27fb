#pragma once
// Helpers shared by the firmware library's tests: a log collector, a scratch directory and an
// Intel HEX record builder.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"

namespace kolbix::test {

// Binds the log to a vector for the lifetime of the object.
class LogCollector {
  public:
    LogCollector();
    ~LogCollector();
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;

    std::vector<std::string> lines;
};

// A fresh directory under the system's temporary folder, removed with its files at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory with a trailing separator.
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& contents) const;

  private:
    std::string path_;
};

// One record ":CCAAAATT<data>SS\n" with a correct checksum, plus `checksumDelta`.
std::string hexRecord(int type, int address, const std::vector<uint8_t>& data,
                      int checksumDelta = 0);
std::string hexData(int address, const std::vector<uint8_t>& data);
std::string hexLinearAddress(int value, int checksumDelta = 0);
inline const char* const HEX_END = ":00000001FF\n";

// A HEX text covering `length` bytes from `first` on, 16 per record, with linear address
// records at each 64 KiB boundary. Byte a holds pattern(a).
std::string hexCovering(int first, int length);
uint8_t pattern(int address);

// Data records (16 bytes each, linear address records at 64 KiB boundaries) for `bytes` from
// address `first` on; no end record.
std::string hexOf(int first, const std::vector<uint8_t>& bytes);

// The image is 512 KiB: keep it off the stack.
std::unique_ptr<FirmwareImage> newImage();

std::string readFile(const std::string& path);

}  // namespace kolbix::test
