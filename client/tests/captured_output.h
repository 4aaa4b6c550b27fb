#pragma once
// A FILE* whose text the test can read back: what a tool printed, byte for byte.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kolbix::testing {

class CapturedOutput {
  public:
    CapturedOutput() { file_ = open_memstream(&bytes_, &size_); }
    ~CapturedOutput() {
        if (file_ != nullptr)
            std::fclose(file_);
        std::free(bytes_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(bytes_, size_);
    }

  private:
    std::FILE* file_ = nullptr;
    char* bytes_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kolbix::testing
