// kolbix_sim_bench NODE MODEL SECONDS: writes valid bootloader write reports to a hidraw node
// as fast as the device takes them and prints the rate. Runs in the test VM against
// kolbix_sim (see tests/sim/bench.sh).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/sim/bootloader_models.h"

namespace {

using kolbix::sim::BootloaderModel;
using kolbix::sim::ReportLayout;

std::vector<uint8_t> blockReport(const BootloaderModel& m, uint32_t address) {
    // The extra byte in front is the report number, 0 because the reports are unnumbered. The rest
    // starts as 0x5A filler, and the address fields are then written over it.
    std::vector<uint8_t> r(1 + kolbix::sim::reportDataLength(m), 0x5A);
    r[0] = 0;
    if (m.layout == ReportLayout::Arm) {
        // Four address bytes, lowest first: 0x00012400 becomes 00 24 01 00. The 60 bytes after
        // them are cleared, so data begins at r[65].
        for (int i = 0; i < 4; ++i)
            r[1 + i] = uint8_t(address >> (8 * i));
        std::fill(r.begin() + 5, r.begin() + 65, 0);
    } else if (m.layout == ReportLayout::AvrPaged) {
        // The low address byte is not sent here: 0x12300 gives 0x23 and 0x01. The layout below
        // sends the low 16 bits instead.
        r[1] = uint8_t(address >> 8);
        r[2] = uint8_t(address >> 16);
    } else {
        r[1] = uint8_t(address);
        r[2] = uint8_t(address >> 8);
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kolbix_sim_bench NODE MODEL SECONDS\n");
        return 2;
    }
    const BootloaderModel* m = kolbix::sim::findBootloaderModel(uint32_t(std::atoi(argv[2])));
    double seconds = std::atof(argv[3]);
    int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (!m || fd < 0 || seconds <= 0) {
        std::fprintf(stderr, "kolbix_sim_bench: bad node or model\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    long count = 0;
    uint32_t blocks = m->codeSize / m->blockSize;
    double elapsed = 0;
    while (elapsed < seconds) {
        // Addresses run through the flash block by block and wrap round. With 252 blocks of 128
        // bytes, report 251 goes to 32128 and report 252 to 0 again.
        std::vector<uint8_t> r = blockReport(*m, (uint32_t(count) % blocks) * m->blockSize);
        if (write(fd, r.data(), r.size()) != ssize_t(r.size())) {
            std::perror("kolbix_sim_bench: write");
            return 1;
        }
        ++count;
        // Taken after each write, so at least one report is counted and the run may last one write
        // longer than asked.
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    close(fd);
    std::printf("model %u, %zu-byte reports: %ld reports in %.2f s = %.0f reports/s\n", m->usage,
                kolbix::sim::reportDataLength(*m) + 1, count, elapsed, count / elapsed);
    return 0;
}
