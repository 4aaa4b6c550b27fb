// Parses an Intel HEX file that fills the whole 256 KiB image with readHexFile and converts the
// same file with `objcopy -I ihex -O binary`, and prints both speeds and their ratio.
//   hex_bench [--runs N] [--objcopy PROGRAM]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "firmware/hex_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

uint8_t byteAt(int address) {
    // The product stays within int for the whole image (262143 * 131 is about 34 million) and the
    // cast keeps its low 8 bits. That part alone would repeat every 256 bytes; adding address >> 9
    // shifts the pattern every 512 bytes, so address 0 gives 0 and address 512 gives 1. Data
    // parsed to the wrong place is then likely to show in the comparison.
    return static_cast<uint8_t>(address * 131 + (address >> 9));
}

void appendRecord(std::string& text, int type, int address, const uint8_t* data, int count) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // Expects a value of at most 0xFF, since byte >> 4 indexes DIGITS directly. Callers therefore
    // pass addresses of at most 0xFFFF.
    auto put = [&](unsigned byte) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    };
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    text += ':';
    put(count);
    put(address >> 8);
    put(address & 0xFF);
    put(type);
    for (int i = 0; i < count; ++i) {
        put(data[i]);
        sum += data[i];
    }
    // The checksum is the two's complement of the sum, so all bytes of a record add up to 0 modulo
    // 256. The end record sums to 1 and gets FF: ":00000001FF".
    put(-sum & 0xFF);
    text += '\n';
}

// 16 data bytes a record, as objcopy and the compilers' tools write them.
std::string fullImageHex() {
    std::string text;
    for (int address = 0; address < kolbix::IMAGE_SIZE; address += 16) {
        // A data record holds only 16 address bits, so each 64 KiB stretch starts with a type 4
        // record carrying the upper 16, high byte first. At 0x20000 this writes ":020000040002F8".
        if ((address & 0xFFFF) == 0) {
            const uint8_t segment[2] = {0, static_cast<uint8_t>(address >> 16)};
            appendRecord(text, 4, 0, segment, 2);
        }
        uint8_t data[16];
        for (int i = 0; i < 16; ++i)
            data[i] = byteAt(address + i);
        appendRecord(text, 0, address & 0xFFFF, data, 16);
    }
    appendRecord(text, 1, 0, nullptr, 0);
    return text;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class Read>
double bestReadSeconds(const Read& read, int runs) {
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        // The clock stops before the result is checked, and the fastest run is kept because
        // interruptions can only lengthen a run.
        const auto start = Clock::now();
        const int result = read();
        const double took = seconds(Clock::now() - start);
        if (result != kolbix::IMAGE_SIZE) {
            std::fprintf(stderr, "readHexFile returned %d\n", result);
            std::exit(1);
        }
        if (took < best)
            best = took;
    }
    return best;
}

// Runs the program without a shell; returns its run time, or a negative value on failure.
double timedRun(const std::vector<std::string>& command) {
    // The pointers refer to the strings in command, which outlive the execvp call. The array must
    // end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // Started before fork, so the time covers process creation, program loading, the work and the
    // exit.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the stdio buffers and exit handlers copied
        // from the parent, and the nonzero status makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    const double took = seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool sameAsImage(const kolbix::FirmwareImage& image, const std::string& binary) {
    // The size is compared first, so memcmp never reads past the end of a short or missing file's
    // contents.
    return binary.size() == static_cast<size_t>(kolbix::IMAGE_SIZE) &&
           std::memcmp(binary.data(), image.data, binary.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 50;
    std::string objcopy = "objcopy";
    // Arguments are taken in pairs; an unknown option is skipped with its value, and a last word
    // without a partner is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--objcopy") == 0)
            objcopy = argv[i + 1];
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/kolbix-hex-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    const std::string hexPath = std::string(dir) + "/full.hex";
    const std::string binPath = std::string(dir) + "/full.bin";
    const std::string text = fullImageHex();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(hexPath, std::ios::binary) << text;

    auto image = std::make_unique<kolbix::FirmwareImage>();
    const double ours = bestReadSeconds([&] { return kolbix::readHexFile(*image, hexPath); }, runs);
    const double fromMemory = bestReadSeconds(
        [&] { return kolbix::readHexText(*image, text.data(), text.size()); }, runs);
    double theirs = 1e9;
    // Process runs are slower, so fewer are made: 12 for the default 50, and at least 3.
    for (int run = 0; run < std::max(3, runs / 4); ++run) {
        const double took = timedRun({objcopy, "-I", "ihex", "-O", "binary", hexPath, binPath});
        if (took < 0) {
            std::fprintf(stderr, "%s failed\n", objcopy.c_str());
            return 1;
        }
        if (took < theirs)
            theirs = took;
    }
    const bool agree = sameAsImage(*image, readAll(binPath));
    // rmdir removes only an empty directory, so both files go first, after the binary has been
    // read back.
    unlink(hexPath.c_str());
    unlink(binPath.c_str());
    rmdir(dir);

    const double mib = 1024.0 * 1024.0;
    std::printf("HEX file: %zu bytes, %d image bytes, best of %d runs\n", text.size(),
                kolbix::IMAGE_SIZE, runs);
    // Speeds count HEX text, not image bytes: 44 characters for every 16 data bytes, 720972 in all
    // for 256 KiB. A time of 1 ms would print about 687.6 MiB/s.
    std::printf("readHexFile:  %8.3f ms  %8.1f MiB/s of HEX text\n", ours * 1e3,
                text.size() / ours / mib);
    std::printf("  from memory:%8.3f ms  %8.1f MiB/s (the same parse without the file)\n",
                fromMemory * 1e3, text.size() / fromMemory / mib);
    std::printf("objcopy:      %8.3f ms  %8.1f MiB/s of HEX text (fork + exec included)\n",
                theirs * 1e3, text.size() / theirs / mib);
    std::printf("ratio:        %8.1fx faster than objcopy (target 5x)\n", theirs / ours);
    std::printf("contents agree with objcopy's binary: %s\n", agree ? "yes" : "NO");
    // The exit status depends on the contents agreeing; missing the speed target does not change
    // it.
    return agree ? 0 : 1;
}
