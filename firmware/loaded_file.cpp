#include "firmware/loaded_file.h"

#include <cerrno>
#include <ctime>

#include "base/format_string.h"
#include "base/log.h"
#include "firmware/hex_reader.h"
#include "firmware/regular_file.h"

namespace kolbix {

namespace {

// The reason a file that could not be opened gives; the open takes only a regular file, so
// that neither a FIFO nor a device such as /dev/zero can hold the GUI thread.
FileReadFailure failureOf(const RegularFile& file) {
    if (file.notRegular)
        return {FileReadFailure::Kind::NotRegularFile, 0, 0};
    return {FileReadFailure::Kind::Unreadable, 0, file.systemError};
}

FileReadFailure failureOf(const HexReadError& error) {
    if (error.code == HEX_PARSE_ERROR)
        return {FileReadFailure::Kind::ParseError, error.line, 0};
    return {FileReadFailure::Kind::Unreadable, 0, error.systemError};
}

int64_t wallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The byte count of the file in `image`, read now unless the image holds it unchanged.
int readIntoImage(LoadedFile& file, FirmwareImage& image, const std::string& path) {
    file.readFailure = FileReadFailure();
    const RegularFile hexFile = openRegularFile(path);
    if (!hexFile.fd.valid()) {
        file.readFailure = failureOf(hexFile);
        return -1;  // the image is as it was, and still what lastRead says
    }
    const FileStamp stamp = hexFile.stamp;
    if (holdsUnchangedFile(file.lastRead, path, &image, stamp)) {
        return file.lastRead.byteCount;
    }
    const int64_t readStart = wallClockNs();
    HexReadError error;
    const int byteCount = readHexOpenFile(image, hexFile.fd.get(), path, &error);
    if (byteCount < 0)
        file.readFailure = failureOf(error);
    file.lastRead = FileReadRecord();
    if (byteCount >= 0) {
        file.lastRead = {path, &image, stamp, byteCount, stampSettled(stamp, readStart)};
    }
    return byteCount;
}

std::string readAndDescribe(LoadedFile& file, FirmwareImage& image,
                            const std::function<int32_t()>& currentCodeSize) {
    const std::string path = file.fileDir + file.fileName;
    if (file.fileName.empty()) {
        file.fileReadable = false;
        file.readFailure = {FileReadFailure::Kind::Unreadable, 0, ENOENT};
        return "No file specified";
    }
    const int byteCount = readIntoImage(file, image, path);
    if (byteCount < 0) {
        file.fileReadable = false;
        return file.fileName + " (unreadable)";
    }
    file.fileReadable = true;
    file.byteCount = byteCount;
    const int32_t codeSize = currentCodeSize();
    const double percent = static_cast<double>(byteCount) / codeSize * 100.0;
    logLine("File \"%s\". %d bytes, %.0f%% used", file.fileName.c_str(), byteCount, percent);
    if (imageHasData(image, codeSize, IMAGE_SIZE - 1)) {
        logLine("File contains data beyond chip size, yikes!");
        return file.fileName + " (too large!)";
    }
    return formatString("%s, %.0f%% used", file.fileName.c_str(), percent);
}

}  // namespace

int64_t getFileModifiedTime(const std::string& dir, const std::string& name) {
    if (dir.empty() || name.empty())
        return 0;
    const std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
    FileStamp stamp;
    if (!stampOfPath(path, &stamp))
        return 0;
    return stamp.modifiedNs;
}

std::string readFileStatus(LoadedFile& file, FirmwareImage& image,
                           const std::function<int32_t()>& currentCodeSize) {
    std::string line = readAndDescribe(file, image, currentCodeSize);
    file.fileModifiedTime = getFileModifiedTime(file.fileDir, file.fileName);
    return line;
}

void forgetLastRead(LoadedFile& file) {
    file.lastRead = FileReadRecord();
}

}  // namespace kolbix
