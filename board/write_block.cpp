/*
 * Sends block writes and the two commands to a board as one-off reports, each built for the
 * device's model and handed to hidWriteReport. A write returns the result, while the commands drop
 * it, so their callers do not learn whether the board took them.
 */
#include <optional>

#include "board/protocol_codes.h"
#include "board/write_report.h"

namespace kolbix {

namespace {

int sendReport(HidAccess& access, HidDevice* device, const std::optional<WriteReport>& report) {
    // An unknown model has no report, so nothing is sent.
    if (!report) {
        return -1;
    }
    return hidWriteReport(access, device, report->bytes.data(), report->bytes.size(),
                          report->retryMs);
}

}  // namespace

int writeBlock(HidAccess& access, HidDevice* device, uint32_t address, const uint8_t* data) {
    if (!device || !data) {
        return -1;
    }
    return sendReport(access, device, buildWriteReport(device->model, address, data));
}

void sendReboot(HidAccess& access, HidDevice* device) {
    if (!device) {
        return;
    }
    sendReport(access, device, buildCommandReport(device->model, REBOOT_ADDRESS));
}

void sendUpdaterStart(HidAccess& access, HidDevice* device) {
    if (!device) {
        return;
    }
    sendReport(access, device, buildCommandReport(device->model, UPDATER_START_CODE));
}

}  // namespace kolbix
