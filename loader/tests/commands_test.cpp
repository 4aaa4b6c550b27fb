#include "loader/core/commands.h"

#include <gtest/gtest.h>
#include <utime.h>

#include "base/settings_store.h"
#include "loader/core/file_commands.h"
#include "loader/core/loader_texts.h"
#include "loader/core/polling.h"
#include "loader/core/testing/recording_ui.h"
#include "loader/tests/log_collector.h"
#include "loader/tests/test_files.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

TEST(Commands, AutomaticModeMovesItsMarkAndIsIgnoredWhileAnOperationRuns) {
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    RecordingUi ui;
    LogCollector log;
    state.file.fileReadable = true;

    toggleAutoMode(state, ui);
    EXPECT_TRUE(state.autoMode);
    EXPECT_TRUE(ui.controls.autoChecked);
    // The toolbar shows picture 6 while automatic mode is on and 7 once it is off.
    EXPECT_EQ(ui.controls.autoToolPicture, 6);
    toggleAutoMode(state, ui);
    EXPECT_FALSE(state.autoMode);
    EXPECT_EQ(ui.controls.autoToolPicture, 7);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Auto Button event", "Auto mode: enabled",
                                                   "Auto Button event", "Auto mode: disabled"}));

    state.operationState = OpProgram;
    // The earlier lines are cleared so that the last check sees this call alone: the event is
    // still logged, but no mode line follows it.
    log.lines.clear();
    toggleAutoMode(state, ui);
    EXPECT_FALSE(state.autoMode);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Auto Button event"});
}

TEST(Commands, ProgramAndRebootWithoutABoardOnlyLogTheirEvent) {
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    RecordingUi ui;
    LogCollector log;
    // With the file marked readable, no board is the condition under test; both commands must
    // leave the loader idle.
    state.file.fileReadable = true;
    onProgramCommand(state, ui);
    onRebootCommand(state, ui);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Program event", "Reboot event"}));
    EXPECT_EQ(state.operationState, OpIdle);
}

TEST(Commands, AboutNamesTheVersionAndOurClosingLine) {
    RecordingUi ui;
    onAboutCommand(ui);
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    const MessageBoxRequest& about = ui.messageBoxes[0];
    EXPECT_EQ(about.title, "About Kolbix Loader");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next check then asks for some text after that prefix.
    EXPECT_EQ(about.text.rfind("Kolbix Loader 1.24\n\n\n", 0), 0u);
    EXPECT_GT(about.text.size(), std::string("Kolbix Loader 1.24\n\n\n").size());
    EXPECT_EQ(about.icon, MessageIcon::Information);
    EXPECT_EQ(about.buttons, MessageButtons::Ok);
}

// A tick of the poll timer: the step its handler queued, run once the handler has returned.
void pollTick(LoaderState& state, RecordingUi& ui) {
    queuePollStep(state, ui, PollTrigger::Timer);
    ui.runQueuedCalls();
}

TEST(Polling, AChangedFileIsReadAgainOnlyWhileIdle) {
    TempDir folder;
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    RecordingUi ui;
    LogCollector log;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 645));
    state.file.fileDir = folder.dir();
    state.file.fileName = "blink.hex";
    refreshFileStatus(state, ui);
    pollTick(state, ui);
    EXPECT_EQ(log.count("file changed"), 0);

    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 6451));
    utimbuf later{2000000000, 2000000000};
    utime(folder.file("blink.hex").c_str(), &later);
    state.operationState = OpProgram;
    pollTick(state, ui);
    EXPECT_EQ(log.count("file changed"), 0);
    EXPECT_EQ(ui.statusText, "blink.hex, 1% used");

    state.operationState = OpIdle;
    pollTick(state, ui);
    EXPECT_EQ(log.count("file changed"), 1);
    EXPECT_EQ(ui.statusText, "blink.hex, 10% used");
}

}  // namespace
}  // namespace kolbix
