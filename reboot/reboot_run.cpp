/*
 * Carries one reboot run from finding the devices to the exit status. run_reboot lists the
 * devices, then checkLoader connects and reads the status that the later steps decide on. A
 * bootloader already online is handed over through the automatic mode; otherwise that mode is
 * switched on if it was off, and waitForBootloader sends requests and polls the status. The steps
 * return 0 for success and 1 for failure, and a failure ends the run.
 */
#include "reboot/reboot_run.h"

#include "client/messages.h"
#include "reboot/verbose_log.h"

namespace kolbix {

namespace {

constexpr size_t REPLY_LIMIT = 256;
constexpr int AUTO_OFF_WAIT_MS = 200;
constexpr int AUTO_ON_WAIT_MS = 6000;
// With a pause of 100 ms after each read, 41 reads give a device about 4.1 seconds; the last one
// gets 50 reads, about 5 seconds.
constexpr int READS_PER_REQUEST = 41;
constexpr int READS_AFTER_LAST_REQUEST = 50;
constexpr int PAUSE_AFTER_READ_MS = 100;

// A result other than 1 from read_line, or a reply that isn't exactly Ok, counts as failure.
bool sendExpectingOk(LoaderClient* client, const char* command, int waitMs) {
    verbose_log("send: %s", command);
    send_text(client, std::string(command) + "\n");
    std::string reply;
    return read_line(client, &reply, REPLY_LIMIT, waitMs) == 1 && reply == "Ok";
}

// The result is 1 in every case, so that callers can print and leave in one statement.
int failWithReport(RebootRun* run, const char* message) {
    print(run->out, message);
    print(run->out, report_this_message(ClientTool::Reboot));
    return 1;
}

int switchAutomaticModeOn(RebootRun* run, LoaderClient* client) {
    if (!sendExpectingOk(client, "auto:on", AUTO_ON_WAIT_MS)) {
        return failWithReport(run, "Unable to configure Kolbix Loader to Auto mode!  ");
    }
    return 0;
}

// Switching automatic mode on while a bootloader waits makes the loader program it at once;
// off first, when it was on, so that the switch happens.
int handOverWaitingBoard(RebootRun* run, LoaderClient* client) {
    if (client->loader_status.auto_mode == 1 &&
        !sendExpectingOk(client, "auto:off", AUTO_OFF_WAIT_MS)) {
        return failWithReport(run, "Unable to shut off Kolbix Loader auto mode.  ");
    }
    return switchAutomaticModeOn(run, client);
}

// Requests go out one device at a time; each gets READS_PER_REQUEST status reads to show a
// bootloader coming online, the last one READS_AFTER_LAST_REQUEST.
int waitForBootloader(RebootRun* run, LoaderClient* client) {
    // Taken before the first request, so a bootloader that comes online right after it still shows
    // as a rise.
    const uint32_t base = client->loader_status.online_count;
    int k = 0;
    // With no device listed this sends nothing, yet the loop still reads the status 50 times
    // before it asks for the button.
    do_reset(run);
    for (;;) {
        if (!read_status(client)) {
            print(run->out, status_error_message(client->settings));
            return 1;
        }
        verbose_log("status read, retry %d", k);
        if (client->loader_status.online_count > base) {
            verbose_log("Success");
            return 0;
        }
        run->devices.clock->sleepMs(PAUSE_AFTER_READ_MS);
        k += 1;
        if (k < READS_PER_REQUEST)
            continue;
        if (!run->serial_ports.empty() || !run->hid_devices.empty()) {
            // The count starts afresh for the new request. After the last request it isn't reset
            // and runs on from 41 to 50.
            k = 0;
            do_reset(run);
            continue;
        }
        if (k < READS_AFTER_LAST_REQUEST)
            continue;
        print_line(run->out,
                   "Kolbix did not respond to a USB-based request to automatically reboot.");
        print_line(run->out,
                   "Please press the PROGRAM MODE BUTTON on your Kolbix to upload your sketch.");
        return 0;
    }
}

int checkLoader(RebootRun* run, LoaderClient* client) {
    ConnectResult found = connect_loader(client);
    if (found == ConnectResult::NoSocket)
        return 1;
    if (found == ConnectResult::NotFound) {
        print(run->out, not_found_message());
        return 1;
    }
    verbose_log("found Kolbix Loader, version %d.%02d", client->loader_version.major,
                client->loader_version.minor);
    if (version_too_old(client->loader_version, client->settings.minimumMinor)) {
        print(run->out, upgrade_message(client->loader_version, client->settings.minimumMinor));
        return 1;
    }
    if (!read_status(client)) {
        print(run->out, status_error_message(client->settings));
        return 1;
    }
    if (client->loader_status.readable == 0) {
        return failWithReport(run, "Kolbix Loader is unable to read your compiled sketch (r)  ");
    }
    if (client->loader_status.state != 0) {
        print(run->out, "Kolbix Loader is currently busy with another operation (r).  ");
        print_line(run->out, "Please try again in a few seconds, or restart Kolbix Loader.");
        return 1;
    }
    return 0;
}

int rebootWithLoader(RebootRun* run, LoaderClient* client) {
    if (!init_network()) {
        print_line(run->out, "Error initializing winsock");
        return 1;
    }
    if (int status = checkLoader(run, client); status != 0)
        return status;
    // Tested before the mode, since a waiting bootloader needs the mode switched anew even when it
    // is already on.
    if (client->loader_status.online == 1)
        return handOverWaitingBoard(run, client);
    if (client->loader_status.auto_mode == 0) {
        if (int status = switchAutomaticModeOn(run, client); status != 0)
            return status;
    }
    return waitForBootloader(run, client);
}

}  // namespace

bool verbose_requested(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == "-v";
}

int run_reboot(RebootRun* run, LoaderClient* client) {
    // Both lists are made before the loader is asked anything, as the request order depends
    // on them.
    find_serial_ports(run);
    find_hid_devices(run);
    // The status is kept rather than returned at once, so that leftover HID handles are closed
    // after a failure too.
    int status = rebootWithLoader(run, client);
    release_devices(run);
    return status;
}

}  // namespace kolbix
