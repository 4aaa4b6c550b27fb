// What a board's flash must hold after the loader has programmed a HEX file into it, worked out
// with the firmware library's own readers so that the end-to-end tests compare the board with
// the file as the loader understands it.
//
// usage: e2e_expected_flash HEX_FILE CODE_SIZE BLOCK_SIZE OUT_FLASH
//
// Writes OUT_FLASH (CODE_SIZE bytes: the EEPROM writer image's blocks when the ELF file beside
// the HEX file carries EEPROM data, then every block of the chip that holds data in the image,
// erased 0xFF elsewhere) and prints one JSON line: the flash blocks that hold data, the
// EEPROM writer blocks, and the code size the ELF file was built for.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "firmware/elf_cross_check.h"
#include "firmware/hex_reader.h"
#include "firmware/loaded_file.h"

namespace {

struct Request {
    std::string hexPath;
    int32_t codeSize = 0;
    int32_t blockSize = 0;
    std::string outPath;
};

bool parseRequest(int argc, char** argv, Request* request) {
    if (argc != 5)
        return false;
    request->hexPath = argv[1];
    request->codeSize = std::atoi(argv[2]);
    request->blockSize = std::atoi(argv[3]);
    request->outPath = argv[4];
    return request->codeSize > 0 && request->blockSize > 0 &&
           request->codeSize % request->blockSize == 0;
}

kolbix::LoadedFile loadedFileFor(const std::string& path) {
    kolbix::LoadedFile file;
    size_t slash = path.rfind('/');
    file.fileDir = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    file.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    file.fileReadable = true;
    return file;
}

std::vector<int32_t> blocksWithData(const kolbix::FirmwareImage& image, const Request& request) {
    std::vector<int32_t> blocks;
    for (int32_t k = 0; k < request.codeSize / request.blockSize; ++k) {
        int32_t first = k * request.blockSize;
        if (kolbix::imageHasData(image, first, first + request.blockSize - 1))
            blocks.push_back(k);
    }
    // A pass over an image without data still writes block 0.
    if (blocks.empty())
        blocks.push_back(0);
    return blocks;
}

std::string jsonList(const std::vector<int32_t>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + std::to_string(values[i]);
    return out + "]";
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    if (!parseRequest(argc, argv, &request)) {
        std::fprintf(stderr, "usage: e2e_expected_flash HEX_FILE CODE_SIZE BLOCK_SIZE OUT_FLASH\n");
        return 2;
    }
    static kolbix::FirmwareImage image;
    if (kolbix::readHexFile(image, request.hexPath) < 0) {
        std::fprintf(stderr, "e2e_expected_flash: cannot read %s\n", request.hexPath.c_str());
        return 1;
    }
    static kolbix::EepromWriterImage writer;
    int32_t builtFor = kolbix::crossCheckElf(loadedFileFor(request.hexPath), image, writer);

    const int32_t bs = request.blockSize;
    std::vector<uint8_t> flash(request.codeSize, 0xFF);
    std::vector<int32_t> writerBlocks;
    for (int32_t pos = 0; pos < writer.eepromImageLength; pos += bs) {
        for (int32_t i = 0; i < bs && pos + i < request.codeSize; ++i)
            flash[pos + i] = pos + i < kolbix::EEPROM_IMAGE_SIZE ? writer.eepromImage[pos + i] : 0;
        writerBlocks.push_back(pos / bs);
    }
    std::vector<int32_t> blocks = blocksWithData(image, request);
    for (int32_t k : blocks)
        kolbix::getImageBytes(image, k * bs, bs, flash.data() + k * bs);

    if (!writeFile(request.outPath, flash)) {
        std::fprintf(stderr, "e2e_expected_flash: cannot write %s\n", request.outPath.c_str());
        return 1;
    }
    std::printf(
        "{\"blocks\": %s, \"writer_blocks\": %s, \"writer_length\": %d, \"built_for\": %d}\n",
        jsonList(blocks).c_str(), jsonList(writerBlocks).c_str(), writer.eepromImageLength,
        builtFor);
    return 0;
}
