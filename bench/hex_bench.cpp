// Reads an Intel HEX file that fills the whole 256 KiB image, and sets each way of doing it
// beside its like:
//   - whole processes: this program started to turn the file into a binary (readHexFile, then
//     the image written out) against `objcopy -I ihex -O binary` doing the same, both with
//     fork, exec and the writing of the binary counted;
//   - in this process: readHexFile against a plain read() of the same file, the floor any
//     reader of it has to pay.
//   hex_bench [--runs N] [--objcopy PROGRAM]
//   hex_bench --convert HEX BIN     (what the whole-process run starts)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

// The best of `runs` timings of `run`, which returns false when it failed.
double bestSeconds(const std::function<bool()>& run, int runs, const char* what) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const bool ok = run();
        const double took = seconds(Clock::now() - start);
        if (!ok) {
            std::fprintf(stderr, "hex_bench: %s failed\n", what);
            std::exit(1);
        }
        best = std::min(best, took);
    }
    return best;
}

// Runs the program without a shell; true when it exited with status 0.
bool runProgram(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole file with one read() per piece the kernel hands over, as any reader must.
bool readWhole(const std::string& path, std::vector<char>* buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t used = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer->data() + used, buffer->size() - used)) > 0)
        used += static_cast<size_t>(got);
    ::close(fd);
    return got == 0;
}

// What the whole-process run starts: the HEX file into the image, the image into BIN.
int convert(const char* hexPath, const char* binPath) {
    auto image = std::make_unique<kolbix::FirmwareImage>();
    if (kolbix::readHexFile(*image, hexPath) < 0)
        return 1;
    const int fd = ::open(binPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    const ssize_t written = ::write(fd, image->data, kolbix::IMAGE_SIZE);
    return ::close(fd) == 0 && written == kolbix::IMAGE_SIZE ? 0 : 1;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Figures {
    size_t hexBytes = 0;
    double ourProcess = 0;
    double objcopyProcess = 0;
    double plainRead = 0;
    double readHexFile = 0;
    bool agree = false;
};

Figures measure(const std::string& dir, const std::string& objcopy, int runs) {
    const std::string hexPath = dir + "/full.hex";
    const std::string ourBin = dir + "/ours.bin";
    const std::string theirBin = dir + "/objcopy.bin";
    const std::string text = fullImageHex();
    std::ofstream(hexPath, std::ios::binary) << text;

    Figures f;
    f.hexBytes = text.size();
    const int processRuns = std::max(3, runs / 4);
    f.ourProcess = bestSeconds(
        [&] {
            return runProgram({"/proc/self/exe", "--convert", hexPath, ourBin});
        },
        processRuns, "hex_bench --convert");
    f.objcopyProcess = bestSeconds(
        [&] {
            return runProgram({objcopy, "-I", "ihex", "-O", "binary", hexPath, theirBin});
        },
        processRuns, objcopy.c_str());

    std::vector<char> buffer(text.size() + 1);
    auto image = std::make_unique<kolbix::FirmwareImage>();
    f.plainRead = bestSeconds([&] { return readWhole(hexPath, &buffer); }, runs, "read()");
    f.readHexFile =
        bestSeconds([&] { return kolbix::readHexFile(*image, hexPath) == kolbix::IMAGE_SIZE; },
                    runs, "readHexFile");

    const std::string ours = readAll(ourBin);
    f.agree = ours.size() == static_cast<size_t>(kolbix::IMAGE_SIZE) && ours == readAll(theirBin);
    for (const std::string& path : {hexPath, ourBin, theirBin})
        unlink(path.c_str());
    return f;
}

void printFigures(const Figures& f, const std::string& objcopy, int runs) {
    const double mib = 1024.0 * 1024.0;
    auto line = [&](const char* name, double took) {
        std::printf("  %-26s %8.3f ms  %8.1f MiB/s of HEX text\n", name, took * 1e3,
                    f.hexBytes / took / mib);
    };
    std::printf("HEX file: %zu bytes, %d image bytes; best of %d runs (processes: of %d)\n",
                f.hexBytes, kolbix::IMAGE_SIZE, runs, std::max(3, runs / 4));
    std::printf("whole processes, HEX file to binary file (fork, exec and writing counted):\n");
    line("hex_bench --convert", f.ourProcess);
    line(objcopy.c_str(), f.objcopyProcess);
    std::printf("  ratio: %.1fx faster than %s\n", f.objcopyProcess / f.ourProcess,
                objcopy.c_str());
    std::printf("in this process, the same file:\n");
    line("read() alone", f.plainRead);
    line("readHexFile", f.readHexFile);
    std::printf("  ratio: readHexFile takes %.1fx the time of read()\n",
                f.readHexFile / f.plainRead);
    std::printf("binaries agree with objcopy's: %s\n", f.agree ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--convert") == 0)
        return convert(argv[2], argv[3]);
    int runs = 50;
    std::string objcopy = "objcopy";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--objcopy") == 0)
            objcopy = argv[i + 1];
    }
    char dir[] = "/tmp/kolbix-hex-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("hex_bench: cannot make a folder in /tmp");
        return 1;
    }
    const Figures figures = measure(dir, objcopy, runs);
    rmdir(dir);
    printFigures(figures, objcopy, runs);
    return figures.agree ? 0 : 1;
}
