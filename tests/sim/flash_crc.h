#pragma once
// The checksum a running simulated board names on its serial port, so that whoever reads the
// port (a test, a lab's job) can tell which firmware the board holds.
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::sim {

// CRC-32 (the one of zlib and Ethernet) of the flash from address 0 up to and including its
// last byte that is not 0xFF. That is what a HEX file's image gives with its gaps filled
// with 0xFF, without knowing the chip's size. An erased flash sums no byte: 0.
uint32_t flashCrc32(const std::vector<uint8_t>& flash);

// The line a running board prints when the host opens its serial port:
// "kolbix-sim: running, flash crc32 0x1234abcd\r\n".
std::string runningBanner(uint32_t crc);

}  // namespace kolbix::sim
