/*
 * Runs the reboot tool's logic against a fake loader and fake boards and checks its exit status,
 * its printed text, the lines the loader received and the reboot requests. rebootWith ties the two
 * fakes together: a request is stamped with the loader's count of status reads, so the tests
 * measure waiting in reads and not in wall time. The two cases that need another kind of server
 * build the client and the run themselves, in the same order.
 */
#include "reboot/reboot_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "client/messages.h"
#include "client/tests/captured_output.h"
#include "client/tests/fake_loader.h"
#include "reboot/tests/fake_board_devices.h"

namespace kolbix {
namespace {

using testing::CapturedOutput;
using testing::FakeBoardDevices;
using testing::FakeLoader;
using testing::FakeLoaderState;

const std::string GIVE_UP =
    "Kolbix did not respond to a USB-based request to automatically reboot.\n"
    "Please press the PROGRAM MODE BUTTON on your Kolbix to upload your sketch.\n";
const std::string REPORT_THIS = report_this_message(ClientTool::Reboot);

struct RebootResult {
    int status = -1;
    std::string output;
    FakeLoaderState loader;
};

// Runs the tool against the fake loader with the given boards attached.
RebootResult rebootWith(FakeLoader* loader, FakeBoardDevices* devices) {
    // The lambda keeps the loader pointer and stays in devices after this function returns, so the
    // loader has to outlive later requests.
    devices->requestStamp = [loader] { return loader->snapshot().statusReads; };
    CapturedOutput out;
    ClientSettings settings = rebootToolSettings();
    settings.ports = {loader->port()};
    LoaderClient client(settings, out.file());
    RebootRun run(devices->devices(), out.file());
    RebootResult result;
    result.status = run_reboot(&run, &client);
    // Read before shutdown_loader, so output ends with what run_reboot printed.
    result.output = out.text();
    shutdown_loader(&client);
    loader->stop();
    result.loader = loader->snapshot();
    return result;
}

// Keeps the order of the requests, so one comparison checks which devices were asked, in what
// order and at which read.
std::vector<std::pair<std::string, int>> requestsOf(const FakeBoardDevices& devices) {
    std::vector<std::pair<std::string, int>> list;
    for (const testing::DeviceRequest& r : devices.requests)
        list.push_back({r.what, r.stamp});
    return list;
}

// The devices are asked serial, HID, serial, although both serial ports were added first. The
// stamps follow from the waits: 1, then 1 + 41 = 42, then 42 + 41 = 83. The 100 in "feature 100"
// is the descriptor number that FakeBoardDevices starts from.
TEST(RebootRun, AsksEachDeviceInTurnFortyOneReadsApartThenGivesUp) {
    FakeLoader loader;
    FakeBoardDevices devices;
    devices.addSerialPort("/dev/ttyACM0");
    devices.addSerialPort("/dev/ttyACM1");
    devices.addHidDevice("/dev/hidraw3", 0x0486);
    RebootResult result = rebootWith(&loader, &devices);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, GIVE_UP);
    // Read 1 is the check before the wait; each request then gets 41 reads, the last one 50.
    EXPECT_EQ(requestsOf(devices),
              (std::vector<std::pair<std::string, int>>{
                  {"serial /dev/ttyACM0", 1}, {"feature 100", 42}, {"serial /dev/ttyACM1", 83}}));
    EXPECT_EQ(result.loader.statusReads, 1 + 41 + 41 + 50);
    // The check before the wait adds no sleep: 132 reads at 100 ms make 13200.
    EXPECT_EQ(devices.sleptMs, (41 + 41 + 50) * 100);
    EXPECT_EQ(result.loader.autoMode, 1);
}

// With nobody to ask, only the closing wait of 50 reads is left after the check. The loader still
// gets auto:on, after its first status request.
TEST(RebootRun, WithoutAnyBoardReadsFiftyTimesAndEndsWithStatusZero) {
    FakeLoader loader;
    FakeBoardDevices devices;
    RebootResult result = rebootWith(&loader, &devices);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, GIVE_UP);
    EXPECT_EQ(result.loader.statusReads, 1 + 50);
    EXPECT_EQ(result.loader.lines.front(), "status");
    EXPECT_EQ(result.loader.lines[1], "auto:on");
    EXPECT_EQ(result.loader.autoMode, 1);
}

// The held port gets no request but still uses up its turn of 41 reads, so the HID device is asked
// at read 42 and not at read 1.
TEST(RebootRun, PassesOverAHeldPortToTheNextDevice) {
    FakeLoader loader;
    FakeBoardDevices devices;
    devices.addSerialPort("/dev/ttyACM0");
    devices.heldPorts.insert("/dev/ttyACM0");
    devices.addHidDevice("/dev/hidraw0", 0x0482);
    RebootResult result = rebootWith(&loader, &devices);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(requestsOf(devices), (std::vector<std::pair<std::string, int>>{{"feature 100", 42}}));
}

TEST(RebootRun, EndsAtTheFirstReadThatShowsTheBootloaderComingOnline) {
    FakeLoaderState initial;
    initial.autoMode = 1;
    initial.onlineCount = 7;
    // The sign of success is a rise of the count during the wait, not a count above zero: reads 1
    // to 3 report 7, read 4 reports 8 and ends the run. The online flag is left alone.
    initial.beforeStatus = [](FakeLoaderState& s) {
        if (s.statusReads == 4)
            s.onlineCount += 1;
    };
    FakeLoader loader(initial);
    FakeBoardDevices devices;
    devices.addSerialPort("/dev/ttyACM0");

    std::vector<std::string> verbose;
    bindLog([&](const std::string& line) { verbose.push_back(line); });
    RebootResult result = rebootWith(&loader, &devices);
    // The bound lambda refers to the local verbose list, so it is unbound before that list goes
    // away.
    bindLog(nullptr);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.loader.lines, std::vector<std::string>(4, "status"));  // auto was on
    // The verbose lines tell the story; the time stamps of the status requests vary.
    std::vector<std::string> shown;
    for (const std::string& line : verbose) {
        shown.push_back(line.rfind("send: status - at ", 0) == 0 ? "send: status" : line);
    }
    EXPECT_EQ(
        shown,
        (std::vector<std::string>{
            "  PortName: \"ttyACM0\"", "  pathname: /dev/ttyACM0", "add_serial_name, /dev/ttyACM0",
            "trying port " + std::to_string(loader.port()), "found Kolbix Loader, version 1.24",
            "send: status", "do_reset (serial) /dev/ttyACM0", "send: status",
            "status read, retry 0", "send: status", "status read, retry 1", "send: status",
            "status read, retry 2", "Success"}));
}

// A board that is online from the start needs no reboot request. With auto mode on the loader is
// sent status, auto:off, auto:on; with auto mode off the auto:off step is left out.
TEST(RebootRun, HandsABoardAlreadyInItsBootloaderToTheLoader) {
    for (int autoMode : {1, 0}) {
        FakeLoaderState initial;
        initial.online = 1;
        initial.autoMode = autoMode;
        FakeLoader loader(initial);
        FakeBoardDevices devices;
        devices.addSerialPort("/dev/ttyACM0");
        RebootResult result = rebootWith(&loader, &devices);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
        std::vector<std::string> expected = {"status"};
        if (autoMode)
            expected.push_back("auto:off");
        expected.push_back("auto:on");
        EXPECT_EQ(result.loader.lines, expected) << "auto mode " << autoMode;
        EXPECT_TRUE(devices.requests.empty());
    }
}

TEST(RebootRun, RefusesALoaderThatCannotTakeTheBoard) {
    struct Case {
        const char* name;
        FakeLoaderState state;
        std::string output;
    };
    FakeLoaderState unreadable;
    unreadable.readable = 0;
    FakeLoaderState busy;
    busy.state = 2;
    FakeLoaderState old;
    old.banner = "Kolbix Loader 1.01\r\n";
    FakeLoaderState autoRefused;
    autoRefused.autoOnReply = "Err, file not readable\r\n";
    FakeLoaderState autoOffRefused;
    autoOffRefused.online = 1;
    autoOffRefused.autoMode = 1;
    autoOffRefused.state = 0;
    const Case cases[] = {
        {"unreadable file", unreadable,
         "Kolbix Loader is unable to read your compiled sketch (r)  " + REPORT_THIS},
        {"busy", busy,
         "Kolbix Loader is currently busy with another operation (r).  Please try again in a "
         "few seconds, or restart Kolbix Loader.\n"},
        {"too old", old,
         "Please upgrade Kolbix Loader application.  Found version 1.01, but the minimum "
         "required is 1.02.\n"},
        {"auto:on refused", autoRefused,
         "Unable to configure Kolbix Loader to Auto mode!  " + REPORT_THIS},
    };
    // Both a serial port and a HID device are on offer, so an empty request list shows that the
    // refusal comes before the first reboot request.
    for (const Case& c : cases) {
        FakeLoader loader(c.state);
        FakeBoardDevices devices;
        devices.addSerialPort("/dev/ttyACM0");
        devices.addHidDevice("/dev/hidraw0", 0x0482);
        RebootResult result = rebootWith(&loader, &devices);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_TRUE(devices.requests.empty()) << c.name;
        EXPECT_EQ(devices.closedFds, devices.openedFds) << c.name;
    }
}

// 1.05 lies between the minimum of 1.02 and the 1.24 seen in the other cases. The board is online
// already, so the run ends without a wait.
TEST(RebootRun, AcceptsALoaderOfVersionOneOhFive) {
    FakeLoaderState initial;
    initial.banner = "Kolbix Loader 1.05\r\n";
    initial.online = 1;
    initial.autoMode = 1;
    FakeLoader loader(initial);
    FakeBoardDevices devices;
    EXPECT_EQ(rebootWith(&loader, &devices).status, 0);
}

TEST(RebootRun, ReportsAStatusReportThatBreaksOffDuringTheWait) {
    // The first report is complete and says auto:1, so no auto command follows and the second line
    // read is the next status request. Its reply stops before EOT and the connection closes, which
    // leaves the client with half a report.
    testing::FakeServer loader([](testing::FakeConnection& c) {
        c.send("Kolbix Loader 1.24\r\n");
        std::string line;
        for (const char* reply : {"readable:1\nauto:1\nonline:0\nstate:0\nEOT\n", "readable:1\n"}) {
            if (!c.readLine(&line))
                return;
            c.send(reply);
        }
        c.close();
    });
    FakeBoardDevices devices;
    CapturedOutput out;
    ClientSettings settings = rebootToolSettings();
    settings.ports = {loader.port()};
    LoaderClient client(settings, out.file());
    RebootRun run(devices.devices(), out.file());
    EXPECT_EQ(run_reboot(&run, &client), 1);
    EXPECT_EQ(out.text(), "Error reading Kolbix Loader status!  (tr)" + REPORT_THIS);
}

TEST(RebootRun, SaysSoWhenNoLoaderAnswers) {
    testing::RefusingPort nothing;
    FakeBoardDevices devices;
    devices.addHidDevice("/dev/hidraw0", 0x0482);
    CapturedOutput out;
    ClientSettings settings = rebootToolSettings();
    settings.ports = {nothing.port()};
    LoaderClient client(settings, out.file());
    RebootRun run(devices.devices(), out.file());
    EXPECT_EQ(run_reboot(&run, &client), 1);
    EXPECT_EQ(out.text(), not_found_message());
    // run still exists at this point, so a HID device that was opened must have been closed by
    // run_reboot itself, not by a destructor.
    EXPECT_EQ(devices.closedFds, devices.openedFds);
}

// The first argument alone decides, by full match: "-v" in second place and "-vv" do not count.
TEST(VerboseRequested, OnlyAnExactFirstArgument) {
    EXPECT_TRUE(verbose_requested({"-v"}));
    EXPECT_TRUE(verbose_requested({"-v", "anything"}));
    EXPECT_FALSE(verbose_requested({}));
    EXPECT_FALSE(verbose_requested({"-x", "-v"}));
    EXPECT_FALSE(verbose_requested({"-vv"}));
}

}  // namespace
}  // namespace kolbix
