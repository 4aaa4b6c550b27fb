#include "firmware/hex_reader.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/retry_eintr.h"
#include "firmware/regular_file.h"

namespace kolbix {

namespace {

// Lines are taken the way fgets with a 1024-byte buffer takes them: at most 1023 characters,
// the newline kept; a longer line arrives in pieces and every piece counts as a line.
constexpr size_t MAX_PIECE = 1023;

struct DigitTable {
    int8_t value[256];
    constexpr DigitTable() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = -1;
        for (int c = '0'; c <= '9'; ++c)
            value[c] = static_cast<int8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            value[c] = static_cast<int8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c)
            value[c] = static_cast<int8_t>(c - 'A' + 10);
    }
};
constexpr DigitTable DIGITS;

inline int digitValue(char c) {
    return DIGITS.value[static_cast<unsigned char>(c)];
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A hexadecimal field: leading white space skipped, then up to `width` digits of either case,
// stopping early at a non-digit. No sign, no "0x". False when no digit was found.
inline bool convertField(const char* line, size_t length, size_t column, int width,
                         uint32_t* value) {
    size_t at = column;
    while (at < length && isBlank(line[at]))
        ++at;
    uint32_t result = 0;
    int digits = 0;
    while (digits < width && at < length) {
        const int digit = digitValue(line[at]);
        if (digit < 0)
            break;
        result = result * 16 + static_cast<uint32_t>(digit);
        ++digits;
        ++at;
    }
    if (digits == 0)
        return false;
    *value = result;
    return true;
}

// convertField for a 2-digit field, with a fast path for the usual case of two hex digits;
// any other text takes the general rule. The caller guarantees column + 1 < length.
inline bool convertByte(const char* line, size_t length, size_t column, uint32_t* value) {
    const int high = digitValue(line[column]);
    const int low = digitValue(line[column + 1]);
    if ((high | low) >= 0) {
        *value = static_cast<uint32_t>(high << 4 | low);
        return true;
    }
    return convertField(line, length, column, 2, value);
}

enum class LineResult { NEXT, END, PARSE_ERROR };

void addToByteCount(FirmwareImage& image, uint32_t count) {
    // Saturates instead of overflowing: a huge file of overlapping records must not turn the
    // result negative, which callers would take for a failure of another kind.
    const int64_t sum = static_cast<int64_t>(image.byteCount) + count;
    image.byteCount = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

LineResult storeData(FirmwareImage& image, const char* line, size_t length, uint32_t count,
                     uint32_t address, uint32_t sum) {
    addToByteCount(image, count);
    // The range test before the record keeps every address below IMAGE_SIZE.
    const uint32_t base = image.extendedAddress + address;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        if (!convertByte(line, length, 9 + 2 * i, &value))
            return LineResult::PARSE_ERROR;
        image.data[base + i] = static_cast<uint8_t>(value);
        image.present[base + i] = 1;
        sum += value;
    }
    uint32_t checksum;
    if (!convertField(line, length, 9 + 2 * count, 2, &checksum))
        return LineResult::PARSE_ERROR;
    return ((sum + checksum) & 0xFF) == 0 ? LineResult::NEXT : LineResult::PARSE_ERROR;
}

// The checksum of a record whose bytes are not stored: count bytes from column 9, then the
// checksum, each 2 digits, all of which must convert.
bool checksumHolds(const char* line, size_t length, uint32_t count, uint32_t sum) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value;
        if (!convertByte(line, length, 9 + 2 * i, &value))
            return false;
        sum += value;
    }
    uint32_t checksum;
    return convertField(line, length, 9 + 2 * count, 2, &checksum) &&
           ((sum + checksum) & 0xFF) == 0;
}

// Extended segment (02) and linear (04) address records. One that does not check out is an
// error of its line: ignoring it would put every data record after it at the previous offset
// and still report success. A well-formed one with a count other than 2 carries no usable
// value and is ignored.
LineResult setExtendedAddress(FirmwareImage& image, const char* line, size_t length, uint32_t count,
                              uint32_t sum, uint32_t scale) {
    if (count != 2)
        return checksumHolds(line, length, count, sum) ? LineResult::NEXT : LineResult::PARSE_ERROR;
    uint32_t value, checksum;
    if (!convertField(line, length, 9, 4, &value))
        return LineResult::PARSE_ERROR;
    if (!convertField(line, length, 13, 2, &checksum))
        return LineResult::PARSE_ERROR;
    if (((sum + (value >> 8) + (value & 0xFF) + checksum) & 0xFF) != 0)
        return LineResult::PARSE_ERROR;
    image.extendedAddress = value * scale;
    return LineResult::NEXT;
}

// `length` is the line's length as recordLength counts it.
LineResult processLine(FirmwareImage& image, const char* line, size_t length) {
    if (line[0] != ':')
        return LineResult::PARSE_ERROR;
    if (length < 11)
        return LineResult::PARSE_ERROR;
    uint32_t count, address, type;
    if (!convertField(line, length, 1, 2, &count))
        return LineResult::PARSE_ERROR;
    if (length < 2 * count + 11)
        return LineResult::PARSE_ERROR;
    if (!convertField(line, length, 3, 4, &address))
        return LineResult::PARSE_ERROR;
    if (!convertField(line, length, 7, 2, &type))
        return LineResult::PARSE_ERROR;
    // 64-bit: an extended address near 4 GiB must not wrap past the test.
    const uint64_t end = static_cast<uint64_t>(address) + count + image.extendedAddress;
    if (end > static_cast<uint64_t>(IMAGE_SIZE))
        return LineResult::PARSE_ERROR;
    const uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
    switch (type) {
        case 0x00:
            return storeData(image, line, length, count, address, sum);
        case 0x01:
            image.endRecordSeen = true;
            return LineResult::END;
        case 0x02:
            return setExtendedAddress(image, line, length, count, sum, 16);
        case 0x04:
            return setExtendedAddress(image, line, length, count, sum, 65536);
        default:
            return LineResult::NEXT;
    }
}

// Hands out the pieces of text held in memory.
class MemoryPieces {
  public:
    MemoryPieces(const char* text, size_t length) : next_(text), end_(text + length) {}

    // False at the end of the text; `failed` stays false, memory cannot fail.
    bool next(const char** piece, size_t* size, bool* /*failed*/) {
        if (next_ == end_)
            return false;
        const size_t available = static_cast<size_t>(end_ - next_);
        *piece = next_;
        *size = pieceSize(next_, available);
        next_ += *size;
        return true;
    }

    static size_t pieceSize(const char* at, size_t available) {
        const size_t window = available < MAX_PIECE ? available : MAX_PIECE;
        const void* newline = std::memchr(at, '\n', window);
        return newline ? static_cast<size_t>(static_cast<const char*>(newline) - at) + 1 : window;
    }

  private:
    const char* next_;
    const char* end_;
};

// Hands out the pieces of an open file through a large buffer, so that a file of any size is
// read with few system calls and bounded memory.
class FilePieces {
  public:
    explicit FilePieces(int fd) : fd_(fd), buffer_(new char[BUFFER_SIZE]) {}

    bool next(const char** piece, size_t* size, bool* failed) {
        if (end_ - begin_ < MAX_PIECE && !atEnd_ && !refill()) {
            *failed = true;
            return false;
        }
        if (begin_ == end_)
            return false;
        *piece = buffer_.get() + begin_;
        *size = MemoryPieces::pieceSize(*piece, end_ - begin_);
        begin_ += *size;
        return true;
    }

  private:
    bool refill() {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        while (end_ < BUFFER_SIZE) {
            const ssize_t got =
                retryEintr([&] { return ::read(fd_, buffer_.get() + end_, BUFFER_SIZE - end_); });
            if (got < 0)
                return false;
            if (got == 0) {
                atEnd_ = true;
                break;
            }
            end_ += static_cast<size_t>(got);
        }
        return true;
    }

    int fd_;
    // Below the allocator's mmap threshold, so that repeated reads reuse the same memory instead
    // of faulting in fresh pages each time; not value-initialised, read() fills it.
    static constexpr size_t BUFFER_SIZE = 64 * 1024;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool atEnd_ = false;
};

// The line's length up to its first NUL, newline included; a CR right before the newline is
// left out, so that a record is judged the same whichever ending its file uses.
size_t recordLength(const char* piece, size_t size) {
    const void* nul = std::memchr(piece, '\0', size);
    size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - piece) : size;
    if (length >= 2 && piece[length - 1] == '\n' && piece[length - 2] == '\r')
        --length;
    return length;
}

// Reads pieces until the end of the text, an end record or a parse error. A read failure is
// reported through `readFailed`.
template <class Pieces>
int parsePieces(FirmwareImage& image, Pieces& pieces, bool* readFailed, int* errorLine) {
    int lineNumber = 0;
    const char* piece;
    size_t size;
    while (pieces.next(&piece, &size, readFailed)) {
        ++lineNumber;
        if (piece[0] == '\0')
            continue;
        const LineResult result = processLine(image, piece, recordLength(piece, size));
        if (result == LineResult::END)
            break;
        if (result == LineResult::PARSE_ERROR) {
            logLine("ihex: parse error line %d", lineNumber);
            *errorLine = lineNumber;
            return HEX_PARSE_ERROR;
        }
    }
    return image.byteCount;
}

int failedRead(const std::string& path, HexReadError* error, int systemError) {
    logLine("ihex: Unable to read file %s", path.c_str());
    if (error)
        *error = HexReadError{HEX_UNREADABLE, 0, systemError};
    return HEX_UNREADABLE;
}

}  // namespace

int readHexFile(FirmwareImage& image, const std::string& path, HexReadError* error) {
    const RegularFile file = openRegularFile(path);
    if (!file.fd.valid()) {
        clearImage(image);
        return failedRead(path, error, file.systemError);
    }
    return readHexOpenFile(image, file.fd.get(), path, error);
}

int readHexOpenFile(FirmwareImage& image, int fd, const std::string& path, HexReadError* error) {
    clearImage(image);
    FilePieces pieces(fd);
    bool readFailed = false;
    int errorLine = 0;
    const int result = parsePieces(image, pieces, &readFailed, &errorLine);
    // A read error part way is not the end of the file: the image would be silently cut short.
    if (readFailed)
        return failedRead(path, error, errno);
    if (error)
        *error = HexReadError{result < 0 ? result : 0, errorLine, 0};
    return result;
}

int readHexText(FirmwareImage& image, const char* text, size_t length) {
    clearImage(image);
    MemoryPieces pieces(text, length);
    bool readFailed = false;
    int errorLine = 0;
    return parsePieces(image, pieces, &readFailed, &errorLine);
}

}  // namespace kolbix
