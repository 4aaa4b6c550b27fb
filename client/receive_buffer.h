#pragma once
// Bytes received on one connection to the loader and not yet handed out as lines.
#include <cstddef>
#include <string>
#include <vector>

namespace kolbix {

class ReceiveBuffer {
  public:
    explicit ReceiveBuffer(size_t capacity = 0) : bytes_(capacity) {}

    // Takes the first complete line off the front: at most limit - 1 of its bytes go to *text,
    // one carriage return at the end of what was kept is dropped, and the whole line with its
    // line feed leaves the buffer even when the copy was cut. False when no line feed is there.
    bool takeLine(std::string* text, size_t limit);

    char* freeSpace() { return bytes_.data() + length_; }
    size_t freeCount() const { return bytes_.size() - length_; }
    void added(size_t count) { length_ += count; }
    bool full() const { return length_ == bytes_.size(); }
    size_t length() const { return length_; }

  private:
    std::vector<char> bytes_;
    size_t length_ = 0;
};

}  // namespace kolbix
