/*
 * Runs the whole post-compile sequence against fake loaders, with a recorder standing in for
 * process starts, sleeping and the display question. Each test feeds command line arguments
 * through runWith, then compares the exit status and the exact printed text, and often the request
 * lines the loader received. The helpers at the top are shared; a fresh recorder goes into each
 * run so that counts and paths do not mix.
 */
#include "post_compile/post_compile_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/messages.h"
#include "client/tests/captured_output.h"
#include "client/tests/fake_loader.h"
#include "post_compile/usage.h"

namespace kolbix {
namespace {

using testing::CapturedOutput;
using testing::FakeLoader;
using testing::FakeLoaderState;
using testing::RefusingPort;

const std::string REPORT_THIS = report_this_message(ClientTool::PostCompile);

// Records what the run asked of the system instead of starting anything.
struct RecordingPrograms {
    // Paths in the order they were asked for; an empty list proves that no start was attempted.
    std::vector<std::string> started;
    std::vector<std::string> replacedBy;
    int sleeps = 0;
    bool startWorks = true;
    // Called with the number of pauses so far, which lets a test change something between two
    // connection tries.
    std::function<void(int sleeps)> onSleep;
    std::optional<bool> display;  // what the environment says; unset: not asked for

    // The callbacks point back at this recorder, so it must stay alive and in place until the run
    // is over.
    ProgramControl control() {
        ProgramControl programs;
        programs.startLoader = [this](const std::string& path) {
            started.push_back(path);
            return startWorks;
        };
        programs.runRebootTool = [this](const std::string& path) { replacedBy.push_back(path); };
        // Returns at once, so even a run that uses up its twenty pauses spends no time in them.
        programs.sleepMs = [this](int) {
            sleeps += 1;
            if (onSleep)
                onSleep(sleeps);
        };
        // Left unset unless a test chose a value, which also covers the rule that an unset
        // displayNamed counts as a display.
        if (display)
            programs.displayNamed = [this] { return *display; };
        return programs;
    }
};

// The initial -1 is neither of the statuses a run returns, so it cannot pass for a result.
struct RunResult {
    int status = -1;
    std::string output;
};

RunResult runWith(std::vector<std::string> arguments, std::vector<uint16_t> ports,
                  RecordingPrograms* programs) {
    CapturedOutput out;
    ClientSettings settings = postCompileToolSettings();
    // Replaces the tool's own ports with the test's, so a real loader on the machine is not
    // contacted.
    settings.ports = std::move(ports);
    LoaderClient client(settings, out.file());
    RunResult run;
    run.status = run_post_compile(parse_arguments(arguments), &client, programs->control());
    run.output = out.text();
    return run;
}

const std::vector<std::string> BLINK = {"-file=blink", "-path=/tmp/build", "-tools=/opt/kolbix"};

// Silence is part of the contract: a successful run prints nothing. The request lines also fix the
// order, with "auto:on" coming after the status report.
TEST(PostCompileRun, HandsTheFileToAnIdleLoaderAndSwitchesAutomaticModeOn) {
    FakeLoader loader;
    RecordingPrograms programs;
    RunResult run = runWith(BLINK, {loader.port()}, &programs);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    FakeLoaderState state = loader.snapshot();
    EXPECT_EQ(state.lines,
              (std::vector<std::string>{"comment: Kolbixware 1.24 - LINUX", "dir:/tmp/build/",
                                        "file:blink.hex", "status", "auto:on"}));
    EXPECT_EQ(state.autoMode, 1);
    EXPECT_TRUE(programs.started.empty());
    EXPECT_TRUE(programs.replacedBy.empty());
}

// No tools directory is given, and none is needed while a loader answers and no reboot is asked
// for. The quotes go before the slash is added, so "/tmp/my build/" is sent with two slashes at
// its end. The absence of "auto:on" shows that the mode was left alone.
TEST(PostCompileRun, LeavesAutomaticModeAloneWhenItIsOnAndStripsQuotes) {
    FakeLoaderState initial;
    initial.autoMode = 1;
    FakeLoader loader(initial);
    RecordingPrograms programs;
    RunResult run =
        runWith({"-file=\"my blink\"", "-path=\"/tmp/my build/\""}, {loader.port()}, &programs);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(loader.snapshot().lines,
              (std::vector<std::string>{"comment: Kolbixware 1.24 - LINUX", "dir:/tmp/my build//",
                                        "file:my blink.hex", "status"}));
}

// Each case breaks one step and keeps the earlier ones working, so the last request received shows
// where the run stopped.
TEST(PostCompileRun, EndsWithTheMessageOfEachRefusal) {
    struct Case {
        const char* name;
        FakeLoaderState state;
        std::string output;
        std::vector<std::string> lastLines;  // the end of what the loader received
    };
    FakeLoaderState busy;
    // Any state other than 0 counts as busy; 3 is just one such value.
    busy.state = 3;
    FakeLoaderState missingFile;
    // The directory is still accepted, so the refusal arrives as the second of the two replies.
    missingFile.fileCommandFindsFile = false;
    FakeLoaderState old;
    old.banner = "Kolbix Loader 1.05\r\n";
    FakeLoaderState autoRefused;
    autoRefused.autoOnReply = "Err, not idle\r\n";
    const Case cases[] = {
        {"busy",
         busy,
         "Kolbix Loader is currently busy with another operation (p).  Please try again in a "
         "few seconds, or restart Kolbix Loader.\n",
         {"status"}},
        {"file missing",
         missingFile,
         "Kolbix Loader could not find the file blink\n",
         {"dir:/tmp/build/", "file:blink.hex"}},
        {"too old",
         old,
         "Please upgrade Kolbix Loader application.  Found version 1.05, but the minimum "
         "required is 1.06.\n",
         {}},
        {"auto:on refused",
         autoRefused,
         "Unable to configure Kolbix Loader to Auto mode!  " + REPORT_THIS,
         {"status", "auto:on"}},
    };
    for (const Case& c : cases) {
        FakeLoader loader(c.state);
        RecordingPrograms programs;
        RunResult run = runWith(BLINK, {loader.port()}, &programs);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        std::vector<std::string> lines = loader.snapshot().lines;
        // Stops the test before the iterator arithmetic below could reach in front of the first
        // line.
        ASSERT_GE(lines.size(), c.lastLines.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.lastLines.size(), lines.end()),
                  c.lastLines)
            << c.name;
        // An empty tail matches any list, so the case where nothing may be sent needs a check of
        // its own.
        if (c.lastLines.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

// Scripts the replies line by line, for answers that the FakeLoader cases above do not produce.
TEST(PostCompileRun, ReportsALoaderThatAnswersOutsideTheProtocol) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // one per request line, after the banner
        std::string output;
    };
    // The replies answer, in order, the comment, the directory, the file and the status request.
    // In "dir refused" the later "Ok" must not rescue the run. The cut-off report lacks its "EOT"
    // line before the connection closes, while the last case is complete and says readable:0.
    const Case cases[] = {
        {"comment refused",
         {"Err, unknown command\r\n"},
         "Kolbix Loader error responding to comment\n"},
        {"dir refused",
         {"Ok\r\n", "Err\r\n", "Ok\r\n"},
         "Kolbix Loader could not find the directory /tmp/build\n"},
        {"report cut off",
         {"Ok\r\n", "Ok\r\n", "Ok\r\n", "readable:1\nauto:0\n"},
         "Error reading Kolbix Loader status!  (tpc)" + REPORT_THIS},
        {"file unreadable after all",
         {"Ok\r\n", "Ok\r\n", "Ok\r\n", "readable:0\nstate:0\nEOT\n"},
         "Kolbix Loader is unable to read your compiled sketch (p) " + REPORT_THIS},
    };
    for (const Case& c : cases) {
        std::vector<std::string> replies = c.replies;
        testing::FakeServer loader([replies](testing::FakeConnection& connection) {
            // The banner goes out before any request is read, since the client takes the loader's
            // version from it.
            connection.send("Kolbix Loader 1.24\r\n");
            std::string line;
            for (const std::string& reply : replies) {
                // Ends the script when the client has gone away, as it does after a refusal.
                if (!connection.readLine(&line))
                    return;
                connection.send(reply);
            }
            // Closing after the last reply is what cuts the unfinished report short.
            connection.close();
        });
        RecordingPrograms programs;
        RunResult run = runWith(BLINK, {loader.port()}, &programs);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
    }
}

// The first connection fails and the loader is started. Three more tries miss, each followed by a
// pause; the third pause brings the fake loader up, and the fourth try finds it.
TEST(PostCompileRun, StartsTheLoaderWhenNoneAnswersAndGoesOnOnceItDoes) {
    RefusingPort port;
    // Declared outside the callback so that the loader lives on for the rest of the run and the
    // checks after it.
    std::unique_ptr<FakeLoader> loader;
    RecordingPrograms programs;
    programs.onSleep = [&](int sleeps) {
        // Hands the refusing port over to the fake loader, so the address the client keeps trying
        // begins to answer.
        if (sleeps == 3)
            loader = std::make_unique<FakeLoader>(FakeLoaderState{}, port.release());
    };
    RunResult run = runWith(BLINK, {port.port()}, &programs);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Opening Kolbix Loader...\n");
    EXPECT_EQ(programs.started, std::vector<std::string>{"/opt/kolbix/kolbix"});
    EXPECT_EQ(programs.sleeps, 3);
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->snapshot().autoMode, 1);
}

TEST(PostCompileRun, GivesUpOnALoaderThatNeverAnswers) {
    RefusingPort port;
    RecordingPrograms programs;
    RunResult run = runWith(BLINK, {port.port()}, &programs);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Opening Kolbix Loader...\n" + not_found_message());
    // One pause follows each of the twenty tries, the last one included.
    EXPECT_EQ(programs.sleeps, 20);

    // When the start itself fails there is nothing to wait for: no pauses, and the attempted path
    // is printed. The slash at the end of "/no where/" is not doubled.
    RecordingPrograms failing;
    failing.startWorks = false;
    run = runWith({"-file=b", "-path=/p", "-tools=/no where/"}, {port.port()}, &failing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "Opening Kolbix Loader...\nCould not start Kolbix Loader application! (r=1)\n"
              "  attempted: /no where/kolbix\n");
    EXPECT_EQ(failing.sleeps, 0);
}

// Without a desktop the loader started cannot open its window and never answers; the board can
// still be programmed from the terminal.
TEST(PostCompileRun, WithoutADisplayTheGiveUpNamesTheCommandThatProgramsTheBoard) {
    struct Case {
        std::vector<std::string> arguments;
        bool display;
        std::string added;
    };
    // The first two cases differ only in the display, so the hint depends on that alone. The
    // others show quoting word by word: spaces put both words in quotes, while an apostrophe in
    // the file name leaves the program path bare.
    const Case cases[] = {
        {BLINK, true, ""},
        {BLINK, false,
         "No display for the loader's window: program the board with "
         "/opt/kolbix/kolbix_flash /tmp/build/blink.hex\n"},
        {{"-file=my blink", "-path=/home/a b/", "-tools=/no where/"},
         false,
         "No display for the loader's window: program the board with "
         "'/no where/kolbix_flash' '/home/a b/my blink.hex'\n"},
        {{"-file=it's", "-path=/tmp", "-tools=/usr/bin"},
         false,
         "No display for the loader's window: program the board with "
         "/usr/bin/kolbix_flash '/tmp/it'\\''s.hex'\n"},
    };
    RefusingPort port;
    for (const Case& c : cases) {
        RecordingPrograms programs;
        programs.display = c.display;
        RunResult run = runWith(c.arguments, {port.port()}, &programs);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "Opening Kolbix Loader...\n" + not_found_message() + c.added)
            << c.arguments[0] << " display " << c.display;
    }

    // Even with no display, a failed start returns before the hint is considered.
    RecordingPrograms failing;  // the loader could not even be started: nothing to add
    failing.startWorks = false;
    failing.display = false;
    RunResult run = runWith(BLINK, {port.port()}, &failing);
    EXPECT_EQ(run.output,
              "Opening Kolbix Loader...\nCould not start Kolbix Loader application! (r=1)\n"
              "  attempted: /opt/kolbix/kolbix\n");
}

// An absent option and an empty one end alike, after the opening line but before any start.
TEST(PostCompileRun, NeedsTheToolsDirectoryToStartAnything) {
    RefusingPort port;
    for (const char* tools : {"", "-tools=", "-tools=\"\""}) {
        std::vector<std::string> arguments = {"-file=blink", "-path=/tmp/build"};
        // The empty entry stands for leaving the option out altogether.
        if (*tools != '\0')
            arguments.push_back(tools);
        RecordingPrograms programs;
        RunResult run = runWith(arguments, {port.port()}, &programs);
        EXPECT_EQ(run.status, 1) << tools;
        if (std::string(tools) == "-tools=\"\"") {
            // Two quote characters are a value of their own: the start is attempted.
            EXPECT_EQ(programs.started, std::vector<std::string>{"\"\"/kolbix"});
            continue;
        }
        // The blank line comes from the message's own line feed plus the one print_line adds.
        EXPECT_EQ(run.output, "Opening Kolbix Loader...\nTools directory is unknown!\n\n" +
                                  REPORT_THIS + usage_text())
            << tools;
        EXPECT_TRUE(programs.started.empty()) << tools;
    }
}

// A recorded path means the tool was asked to take over; automatic mode being on shows that the
// loader was set up by then.
TEST(PostCompileRun, HandsOverToTheRebootToolOnlyAfterTheLoaderIsReady) {
    FakeLoader loader;
    RecordingPrograms programs;
    std::vector<std::string> arguments = BLINK;
    arguments.push_back("-reboot");
    RunResult run = runWith(arguments, {loader.port()}, &programs);
    // The recorder returns, as a failed exec would.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Could not run kolbix_reboot utility (r=0)\n");
    EXPECT_EQ(programs.replacedBy, std::vector<std::string>{"/opt/kolbix/kolbix_reboot"});
    EXPECT_EQ(loader.snapshot().autoMode, 1);

    // The loader answers, so the missing directory is first noticed at the reboot step. That is
    // why no "Opening Kolbix Loader..." line precedes the message.
    FakeLoader second;
    RecordingPrograms noTools;
    run = runWith({"-file=blink", "-path=/tmp/build", "-reboot"}, {second.port()}, &noTools);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Tools directory is unknown!\n\n" + REPORT_THIS + usage_text());
    EXPECT_TRUE(noTools.replacedBy.empty());
}

// A working loader listens in every case, so zero accepted connections means that the run stopped
// by itself before trying to connect.
TEST(PostCompileRun, RefusesBeforeTalkingToAnyLoader) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    // Either value missing gives the usage text. A line feed in a value is refused, and the value
    // is printed back whole, line feed included.
    const Case cases[] = {
        {{}, usage_text()},
        {{"-file=blink"}, usage_text()},
        {{"-path=/tmp"}, usage_text()},
        {{"-file=blink\nauto:off", "-path=/tmp"},
         "Kolbix Loader could not find the file blink\nauto:off\n"},
        {{"-file=blink", "-path=/tmp\nstatus"},
         "Kolbix Loader could not find the directory /tmp\nstatus\n"},
    };
    for (const Case& c : cases) {
        FakeLoader loader;
        RecordingPrograms programs;
        RunResult run = runWith(c.arguments, {loader.port()}, &programs);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.output);
        loader.stop();
        EXPECT_EQ(loader.acceptedCount(), 0);
    }
}

}  // namespace
}  // namespace kolbix
