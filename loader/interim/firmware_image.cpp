// Interim Intel HEX reader: data, end-of-file and extended address records only. Replaced by
// the firmware library's reader as soon as it lands.
#include "firmware/firmware_image.h"

#include <cstdio>
#include <cstring>

#include "firmware/log.h"

namespace kolbix {

namespace {

// Returns -1 at the first character that is not a hex digit. The terminating null is such a
// character, so a short string is not read past its end.
int hexValue(const char* text, int digits) {
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        char c = text[i];
        int nibble = (c >= '0' && c <= '9')   ? c - '0'
                     : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                     : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                              : -1;
        if (nibble < 0)
            return -1;
        value = value * 16 + nibble;
    }
    return value;
}

// Returns false on a malformed record.
bool readRecord(FirmwareImage& image, const char* line) {
    // Eleven characters make the shortest record: the colon, two digits of count, four of address,
    // two of type and two of checksum.
    if (line[0] != ':' || std::strlen(line) < 11)
        return false;
    int count = hexValue(line + 1, 2);
    int address = hexValue(line + 3, 4);
    int type = hexValue(line + 7, 2);
    // The count is known now, so the length is checked again; the data loop below relies on it to
    // stay inside the line.
    if (count < 0 || address < 0 || type < 0 || std::strlen(line) < size_t(11 + count * 2)) {
        return false;
    }
    if (type == 1)
        image.endRecordSeen = true;
    if (type == 2 || type == 4) {
        int high = hexValue(line + 9, 4);
        if (high < 0)
            return false;
        // Type 2 carries a segment, type 4 the upper 16 bits of the address: 1000 in the first and
        // 0001 in the second both give 0x10000. The value holds for the data records that follow
        // until another such record replaces it.
        image.extendedAddress = uint32_t(high) << (type == 2 ? 4 : 16);
    }
    if (type != 0)
        return true;
    for (int i = 0; i < count; ++i) {
        int byte = hexValue(line + 9 + i * 2, 2);
        if (byte < 0)
            return false;
        uint32_t at = image.extendedAddress + uint32_t(address + i);
        // Bytes beyond the image are dropped without an error and are not counted.
        if (at >= uint32_t(IMAGE_SIZE))
            continue;
        image.data[at] = uint8_t(byte);
        image.present[at] = 1;
        ++image.byteCount;
    }
    return true;
}

}  // namespace

// Clears the image before opening the file, so a file that cannot be opened (-1) leaves it blank.
// A malformed record gives -2 and leaves the bytes of earlier records in place. Otherwise the
// result is the number of bytes stored, which may be 0.
int readHexFile(FirmwareImage& image, const std::string& path) {
    std::memset(image.data, 0xFF, sizeof image.data);
    std::memset(image.present, 0, sizeof image.present);
    image.extendedAddress = 0;
    image.endRecordSeen = false;
    image.byteCount = 0;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    char line[1024];
    int lineNumber = 0;
    while (!image.endRecordSeen && std::fgets(line, sizeof line, file)) {
        ++lineNumber;
        // Blank lines and other text without a leading colon are skipped, but they still count in
        // the line number that is logged.
        if (line[0] != ':')
            continue;
        if (!readRecord(image, line)) {
            logLine("ihex: parse error line %d", lineNumber);
            std::fclose(file);
            return -2;
        }
    }
    std::fclose(file);
    return image.byteCount;
}

void getImageBytes(const FirmwareImage& image, int address, int length, uint8_t* out) {
    for (int i = 0; i < length; ++i) {
        int at = address + i;
        // Addresses outside the image or never loaded read as 0xFF, so a caller may ask for a
        // block that the file fills only in part.
        out[i] = (at >= 0 && at < IMAGE_SIZE && image.present[at]) ? image.data[at] : 0xFF;
    }
}

// Both ends are included and clamped to the image. A range that starts past its end is empty and
// gives false, as when the code size equals IMAGE_SIZE.
bool imageHasData(const FirmwareImage& image, int first, int last) {
    if (first < 0)
        first = 0;
    if (last >= IMAGE_SIZE)
        last = IMAGE_SIZE - 1;
    for (int at = first; at <= last; ++at) {
        if (image.present[at])
            return true;
    }
    return false;
}

}  // namespace kolbix
