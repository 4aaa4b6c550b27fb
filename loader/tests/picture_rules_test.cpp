#include "loader/core/picture_rules.h"

#include <gtest/gtest.h>

#include "base/settings_store.h"
#include "loader/core/testing/recording_ui.h"
#include "loader/tests/log_collector.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

TEST(PictureRules, EachCodeSizeShowsItsBoardSetInTheOrderOfTheKinds) {
    struct SetCase {
        int32_t codeSize;
        int first;
    };
    const SetCase sets[] = {{15872, 10},  {32256, 20}, {63488, 35},  {131072, 25}, {262144, 30},
                            {524288, 30}, {64512, 15}, {130048, 15}, {1000, 15}};
    for (const SetCase& set : sets) {
        SCOPED_TRACE(set.codeSize);
        EXPECT_EQ(pictureNumberFor(NoBoard, set.codeSize), 9);
        EXPECT_EQ(pictureNumberFor(BoardReady, set.codeSize), set.first);
        EXPECT_EQ(pictureNumberFor(DownloadError, set.codeSize), set.first + 1);
        EXPECT_EQ(pictureNumberFor(DownloadComplete, set.codeSize), set.first + 2);
        EXPECT_EQ(pictureNumberFor(RebootFailed, set.codeSize), set.first + 3);
        EXPECT_EQ(pictureNumberFor(RebootOk, set.codeSize), set.first + 4);
    }
    EXPECT_EQ(pictureNumberFor(0, 15872), 9);
    EXPECT_EQ(pictureNumberFor(15, 15872), 9);
}

TEST(PictureRules, OnlyBoardPicturesAskForTheCodeSize) {
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    RecordingUi ui;
    showPicture(state, ui, NoBoard);
    EXPECT_EQ(ui.picture, 9);
    EXPECT_EQ(settings.writeCount, 0);  // no code size wanted, none defaulted into the settings

    showPicture(state, ui, BoardReady);  // never a board seen: the default size, 64512
    EXPECT_EQ(ui.picture, 15);
    EXPECT_EQ(settings.values["code_size"], "64512");
}

TEST(PictureRules, AResultPictureStaysUpForItsTimeThenTheIdlePictureReturns) {
    MemorySettingsStore settings;
    settings.values["code_size"] = "262144";  // a Summit board was the last one seen
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    RecordingUi ui;
    LogCollector log;
    HidDevice summit;
    summit.model = 30;
    state.operationState = OpReboot;

    endOperation(state, ui, RebootOk, 1200);
    EXPECT_EQ(state.operationState, OpIdle);
    EXPECT_EQ(ui.picture, 34);
    EXPECT_TRUE(ui.controls.openEnabled);  // the controls followed the end of the operation
    ASSERT_TRUE(ui.isTimerRunning(LoaderTimer::Redraw));
    EXPECT_EQ(ui.timers[LoaderTimer::Redraw].milliseconds, 1200);
    EXPECT_TRUE(ui.timers[LoaderTimer::Redraw].oneShot);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "end operation", "redraw timer set, image 14 to show for 1200 ms"}));

    // A second result while the first is up restarts the timer with its own time.
    endOperation(state, ui, DownloadError, 4000);
    EXPECT_EQ(ui.picture, 31);
    EXPECT_EQ(ui.timers[LoaderTimer::Redraw].milliseconds, 4000);
    EXPECT_EQ(ui.timers[LoaderTimer::Redraw].starts, 2);

    ui.stopTimer(LoaderTimer::Redraw);  // expired
    onRedrawTimer(state, ui);
    EXPECT_EQ(ui.picture, 9);
    EXPECT_EQ(log.lines.back(), "redraw, image 9");

    state.openDevice = &summit;  // the board is back in its bootloader
    onRedrawTimer(state, ui);
    EXPECT_EQ(ui.picture, 30);
    EXPECT_EQ(log.lines.back(), "redraw, image 10");

    state.operationState = OpProgram;  // expiring during an operation changes nothing
    size_t pictures = ui.pictureHistory.size();
    onRedrawTimer(state, ui);
    EXPECT_EQ(ui.pictureHistory.size(), pictures);
    state.openDevice = nullptr;
}

}  // namespace
}  // namespace kolbix
