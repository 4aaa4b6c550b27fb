#pragma once
// A FILE* whose text the test can read back: what a tool printed, byte for byte. A temporary
// file rather than a memory stream, which not every system's C library has.
#include <cstdio>
#include <string>

namespace kolbix::testing {

class CapturedOutput {
  public:
    CapturedOutput() : file_(std::tmpfile()) {}
    ~CapturedOutput() {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::FILE* file() { return file_; }
    // Everything written so far; writing goes on at the end afterwards.
    std::string text() {
        std::string bytes;
        if (file_ == nullptr)
            return bytes;
        std::fflush(file_);
        std::rewind(file_);
        char chunk[4096];
        for (size_t count; (count = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
            bytes.append(chunk, count);
        std::fseek(file_, 0, SEEK_END);
        return bytes;
    }

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace kolbix::testing
