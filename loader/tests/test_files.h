#pragma once
// Temporary folders and Intel HEX files for the loader's tests.
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix {

// A fresh folder under the temporary directory, removed with everything in it at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }  // without a trailing separator
    std::string dir() const { return path_ + "/"; }    // as fileDir holds it
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);

// An Intel HEX file with `count` data bytes from `address` on (32 per record) and an end
// record; `count` 0 gives a file with only the end record.
std::string hexWithBytes(uint32_t address, int count);

}  // namespace kolbix
