// The floor for programming a board on Windows: the write reports the loader would send for a
// HEX file, each one plain synchronous WriteFile on the bootloader's HID interface with nothing
// else around them. flash_windows_bench.py runs it next to kolbix_flash.exe under Wine against
// the same simulated board.
//
// usage: program_bench_plain_windows MODEL HEX_FILE   (the first bootloader SetupAPI lists)
// Prints one JSON line: reports written, refused writes, elapsed microseconds.
#include <windows.h>
// clang-format off
#include <setupapi.h>
// clang-format on
extern "C" {
#include <hidsdi.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board/board_catalogue.h"
#include "board/board_ids.h"
#include "board/testing/write_reports.h"
#include "firmware/hex_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

HANDLE openFirstBootloader() {
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    HANDLE found = INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA interface {};
    interface.cbSize = sizeof interface;
    for (DWORD i = 0; found == INVALID_HANDLE_VALUE &&
                      SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, i, &interface);
         ++i) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &interface, nullptr, 0, &size, nullptr);
        std::vector<unsigned char> buffer(size + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interface, detail, size, nullptr, nullptr))
            continue;
        HANDLE device =
            CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (device != INVALID_HANDLE_VALUE && HidD_GetAttributes(device, &attributes) &&
            attributes.VendorID == kolbix::BOARD_VENDOR_ID &&
            attributes.ProductID == kolbix::BOOTLOADER_PRODUCT_ID)
            found = device;
        else if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

struct Tally {
    int reports = 0;
    int refused = 0;
};

// Offers a report again for as long as the loader would, since ARM bootloaders refuse
// reports while they erase.
bool writeReport(HANDLE device, const kolbix::testing::WriteReport& report, Tally& tally) {
    const auto giveUp = Clock::now() + std::chrono::milliseconds(report.retryMs);
    for (;;) {
        DWORD written = 0;
        if (WriteFile(device, report.bytes.data(), static_cast<DWORD>(report.bytes.size()),
                      &written, nullptr) &&
            written == report.bytes.size())
            return true;
        ++tally.refused;
        if (Clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: program_bench_plain_windows MODEL HEX_FILE\n");
        return 2;
    }
    const kolbix::BoardModelInfo* info = kolbix::findBoardModel(std::atoi(argv[1]));
    static kolbix::FirmwareImage image;
    if (!info || kolbix::readHexFile(image, argv[2]) < 0) {
        std::fprintf(stderr, "program_bench_plain_windows: unknown model or unreadable file\n");
        return 1;
    }
    std::vector<kolbix::testing::WriteReport> reports;
    std::vector<uint8_t> block(info->blockSize);
    for (int32_t k = 0; k < info->codeSize / info->blockSize; ++k) {
        if (!kolbix::imageHasData(image, k * info->blockSize, (k + 1) * info->blockSize - 1))
            continue;
        kolbix::getImageBytes(image, k * info->blockSize, info->blockSize, block.data());
        reports.push_back(
            *kolbix::testing::buildWriteReport(info->model, k * info->blockSize, block.data()));
    }
    HANDLE device = openFirstBootloader();
    if (device == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "program_bench_plain_windows: no bootloader\n");
        return 1;
    }
    Tally tally;
    const auto start = Clock::now();
    bool ok = true;
    for (const kolbix::testing::WriteReport& report : reports) {
        if (!(ok = writeReport(device, report, tally)))
            break;
        ++tally.reports;
    }
    const auto elapsed = Clock::now() - start;
    CloseHandle(device);
    std::printf("{\"reports\": %d, \"refused\": %d, \"us\": %lld}\n", tally.reports, tally.refused,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    return ok ? 0 : 1;
}
