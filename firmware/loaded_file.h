#pragma once
// The status of the one firmware file the loader works on: whether it could be read, and when
// it was last modified, so that a change on disk is noticed.
#include <cstdint>
#include <functional>
#include <string>

#include "firmware/file_stamp.h"
#include "firmware/firmware_image.h"

namespace kolbix {

// Why the file could not be read into the image, for front ends that say it in their own words.
struct FileReadFailure {
    enum class Kind { None, Unreadable, NotRegularFile, ParseError };
    Kind kind = Kind::None;
    int line = 0;         // ParseError: the HEX file's line
    int systemError = 0;  // Unreadable: errno, when the system gave one
};

struct LoadedFile {
    std::string fileDir;   // ends with a path separator; the path is fileDir + fileName
    std::string fileName;  // no directory part; empty means no file is chosen
    bool fileReadable = false;
    int64_t fileModifiedTime = 0;   // only compared for equality; 0 when unknown
    FileReadRecord lastRead{};      // what the image holds: an unchanged file is not read again
    FileReadFailure readFailure{};  // of the last read; Kind::None when it was readable
    int byteCount = 0;              // the data bytes the last good read gave the image
    // The ELF file to cross-check with when it does not lie beside the HEX file (the
    // headless programmer's --elf); empty: the one beside it, by name.
    std::string elfPath{};
};

// Modification time of `name` in `dir` (a separator is put between them where `dir` lacks
// one), in nanoseconds so that a touch within the same second is still a change. 0 when `dir`
// or `name` is empty or the time cannot be read.
int64_t getFileModifiedTime(const std::string& dir, const std::string& name);

// Reads the file again into `image`, sets fileReadable and fileModifiedTime and returns the
// line for the status bar. `currentCodeSize` is asked only when the file was read. A file
// whose stamp is what it was at the last read into the same image is not read again: the
// image holds it already, and the status and the log come out as from a read.
std::string readFileStatus(LoadedFile& file, FirmwareImage& image,
                           const std::function<int32_t()>& currentCodeSize);

// Makes the next refresh read the file whatever its stamp says. A stamp can stay the same
// across a rewrite where file times are coarse (2 s on vfat, whole seconds on ext4 with small
// inodes and on some network mounts): what a board is given must be read then.
void forgetLastRead(LoadedFile& file);

}  // namespace kolbix
