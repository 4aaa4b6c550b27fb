#include "firmware/elf_cross_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/retry_eintr.h"
#include "firmware/elf_reader.h"
#include "firmware/regular_file.h"

namespace kolbix {

namespace {

constexpr int WINDOW = 1024;
constexpr int COMPARED_BYTES = 131072;  // the first 128 KiB, whatever the chip

// "blink.hex" or "blink.HEX" -> "blink.elf"; any other name has no ELF file to look for.
bool elfNameFor(const std::string& hexName, std::string* elfName) {
    const size_t size = hexName.size();
    if (size < 4)
        return false;
    const std::string suffix = hexName.substr(size - 4);
    if (suffix != ".hex" && suffix != ".HEX")
        return false;
    *elfName = hexName.substr(0, size - 4) + ".elf";
    return true;
}

// False when the file cannot be read whole; `systemError` is then the errno of the call that
// failed, 0 when none did (not a regular file, too large, shorter than it said).
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, int* systemError) {
    *systemError = 0;
    const RegularFile file = openRegularFile(path);
    if (!file.fd.valid()) {
        *systemError = file.systemError;
        return false;
    }
    if (static_cast<uint64_t>(file.size) > ELF_MAX_FILE_SIZE)
        return false;
    bytes->resize(static_cast<size_t>(file.size));
    size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = retryEintr(
            [&] { return ::read(file.fd.get(), bytes->data() + got, bytes->size() - got); });
        if (n < 0)
            *systemError = errno;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got == bytes->size();
}

// False when the ELF file has data in a window where the image has none or a byte differs.
bool imageMatchesElf(const FirmwareImage& image, const ElfReader& elf) {
    uint8_t fromImage[WINDOW], fromElf[WINDOW];
    for (int start = 0; start < COMPARED_BYTES; start += WINDOW) {
        if (!elf.elfHasData(static_cast<uint32_t>(start), WINDOW))
            continue;
        // Needed because getImageBytes gives absent bytes as 0xFF: an ELF window full of 0xFF
        // would otherwise match an image with nothing there.
        if (!imageHasData(image, start, start + WINDOW - 1))
            return false;
        getImageBytes(image, start, WINDOW, fromImage);
        elf.getElfBytes(static_cast<uint32_t>(start), WINDOW, fromElf);
        for (int i = 0; i < WINDOW; ++i) {
            if (fromImage[i] != fromElf[i]) {
                logLine("elf & hex differ @ 0x%X", start + i);
                return false;
            }
        }
    }
    return true;
}

// The high byte of the bootloader's word address, which the writer program jumps to.
uint8_t bootloaderWordAddressHigh(int32_t codeSize) {
    // 130048 bytes is 0x1FC00, which halved is word address 0xFE00, so the high byte is 0xFE;
    // 15872 is 0x3E00, halved 0x1F00, and takes the default.
    switch (codeSize) {
        case 130048:
            return 0xFE;
        case 64512:
            return 0x7E;
        case 32256:
            return 0x3F;
        default:
            return 0x1F;
    }
}

void buildEepromImage(EepromWriterImage& eeprom, int32_t codeSize, int32_t count) {
    std::memcpy(eeprom.eepromImage, EEPROM_WRITER_PROGRAM, sizeof EEPROM_WRITER_PROGRAM);
    // Patched only after the program is in place; both values go low byte first, so a count of 300
    // (0x012C) is stored as 0x2C, 0x01.
    eeprom.eepromImage[52] = 0x00;
    eeprom.eepromImage[53] = bootloaderWordAddressHigh(codeSize);
    eeprom.eepromImage[54] = static_cast<uint8_t>(count & 0xFF);
    eeprom.eepromImage[55] = static_cast<uint8_t>(count >> 8);
    eeprom.eepromWritePos = 0;
    eeprom.eepromImageLength = count + EEPROM_HEADER_SIZE;
}

}  // namespace

ElfCheck checkElf(const LoadedFile& file, const FirmwareImage& image, EepromWriterImage& eeprom) {
    eeprom.eepromImageLength = 0;
    std::string elfPath = file.elfPath;
    std::string elfName;
    if (elfPath.empty() && elfNameFor(file.fileName, &elfName))
        elfPath = file.fileDir + elfName;
    if (elfPath.empty())
        return {0, ElfProblem::NoFile, 0};
    std::vector<uint8_t> bytes;
    int systemError = 0;
    if (!readWholeFile(elfPath, &bytes, &systemError))
        return {0, ElfProblem::Unreadable, systemError};
    ElfReader elf;
    if (elf.readElf(bytes.data(), bytes.size()) < 0)
        return {0, ElfProblem::NotElf, 0};
    const int32_t codeSize = elf.elfCodeSize();
    logLine("elf size appears to be %d", codeSize);
    if (codeSize <= 0)
        return {0, ElfProblem::UnknownChip, 0};
    if (!imageMatchesElf(image, elf))
        return {0, ElfProblem::Mismatch, 0};
    logLine("elf binary data matches hex file");
    const int32_t count =
        elf.getElfEeprom(eeprom.eepromImage + EEPROM_HEADER_SIZE, EEPROM_MAX_DATA);
    if (count == 0)
        return {codeSize, ElfProblem::None, 0};
    logLine("elf has %d bytes eeprom data", count);
    buildEepromImage(eeprom, codeSize, count);
    return {codeSize, ElfProblem::None, 0};
}

int32_t crossCheckElf(const LoadedFile& file, const FirmwareImage& image,
                      EepromWriterImage& eeprom) {
    return checkElf(file, image, eeprom).codeSize;
}

}  // namespace kolbix
