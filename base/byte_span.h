#pragma once
// A run of bytes that someone else owns: a pointer that carries its length with it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolbix {

struct ByteSpan {
    ByteSpan() = default;
    ByteSpan(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    ByteSpan(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}

    const uint8_t* data = nullptr;
    size_t size = 0;
};

}  // namespace kolbix
