// The floor for programming a board: the write reports the loader would send for a HEX file,
// written one after the other to the bootloader's hidraw node with nothing else around them.
// program_bench.py runs it next to the real loader against the same simulated board.
//
// usage: program_bench_plain NODE MODEL HEX_FILE
// Prints one JSON line: reports written, refused writes, elapsed microseconds.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "board/board_catalogue.h"
#include "board/testing/write_reports.h"
#include "firmware/hex_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    int reports = 0;
    int refused = 0;
};

// Offers a report again for as long as the loader would, since ARM bootloaders refuse
// reports while they erase.
bool writeReport(int fd, const kolbix::testing::WriteReport& report, Tally& tally) {
    const auto giveUp = Clock::now() + std::chrono::milliseconds(report.retryMs);
    for (;;) {
        ssize_t n = ::write(fd, report.bytes.data(), report.bytes.size());
        if (n == static_cast<ssize_t>(report.bytes.size()))
            return true;
        ++tally.refused;
        if (Clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<int32_t> blocksWithData(const kolbix::FirmwareImage& image,
                                    const kolbix::BoardModelInfo& info) {
    std::vector<int32_t> blocks;
    for (int32_t k = 0; k < info.codeSize / info.blockSize; ++k) {
        if (kolbix::imageHasData(image, k * info.blockSize, (k + 1) * info.blockSize - 1))
            blocks.push_back(k);
    }
    if (blocks.empty())
        blocks.push_back(0);
    return blocks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: program_bench_plain NODE MODEL HEX_FILE\n");
        return 2;
    }
    const kolbix::BoardModelInfo* info = kolbix::findBoardModel(std::atoi(argv[2]));
    static kolbix::FirmwareImage image;
    if (!info || kolbix::readHexFile(image, argv[3]) < 0) {
        std::fprintf(stderr, "program_bench_plain: unknown model or unreadable HEX file\n");
        return 1;
    }
    std::vector<kolbix::testing::WriteReport> reports;
    std::vector<uint8_t> block(info->blockSize);
    for (int32_t k : blocksWithData(image, *info)) {
        kolbix::getImageBytes(image, k * info->blockSize, info->blockSize, block.data());
        reports.push_back(
            *kolbix::testing::buildWriteReport(info->model, k * info->blockSize, block.data()));
    }
    int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror("program_bench_plain: open");
        return 1;
    }
    Tally tally;
    const auto start = Clock::now();
    bool ok = true;
    for (const kolbix::testing::WriteReport& report : reports) {
        if (!(ok = writeReport(fd, report, tally)))
            break;
        ++tally.reports;
    }
    const auto elapsed = Clock::now() - start;
    ::close(fd);
    std::printf("{\"reports\": %d, \"refused\": %d, \"us\": %lld}\n", tally.reports, tally.refused,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    return ok ? 0 : 1;
}
