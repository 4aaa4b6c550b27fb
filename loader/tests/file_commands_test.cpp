#include "loader/core/file_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/settings_store.h"
#include "loader/core/testing/recording_ui.h"
#include "loader/tests/log_collector.h"
#include "loader/tests/test_files.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

class FileCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        writeTextFile(folder.file("good.hex"), hexWithBytes(0, 645));    // 1% of 64512
        writeTextFile(folder.file("other.hex"), hexWithBytes(0, 6451));  // 10%
        writeTextFile(folder.file("broken.hex"), ":10000000ZZ\n");
        std::filesystem::create_directory(folder.file("folder.hex"));
        // A size remembered from an earlier run, so no default is written into the settings
        // and every write counted below is the command's own.
        settings.values["code_size"] = "64512";
    }

    // Sets the names only. Nothing is read until a test calls refreshFileStatus or a command, so
    // fileReadable and the image still describe the earlier file.
    void choose(const std::string& dir, const std::string& name) {
        state.file.fileDir = dir;
        state.file.fileName = name;
    }

    TempDir folder;
    // Declared before state, which is constructed from settings and devices; members are destroyed
    // in reverse order, so both also outlive it.
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state{settings, devices.devices()};
    RecordingUi ui;
    LogCollector log;
};

TEST_F(FileCommandsTest, TheStatusLineAndControlsFollowTheFile) {
    writeTextFile(folder.file("empty.hex"), hexWithBytes(0, 0));
    writeTextFile(folder.file("wisp_full.hex"), hexWithBytes(0, 15872));
    writeTextFile(folder.file("wisp_over.hex"), hexWithBytes(0, 15873));
    struct Case {
        std::string dir;
        std::string name;
        int32_t codeSize;  // of the last board seen
        std::string line;
        bool readable;
    };
    // Unreadable and too large are different outcomes: 15872 bytes on a 15872-byte board is
    // exactly 100%, one byte more is too large, yet that file still counts as readable. So does a
    // file with no data, at 0%.
    const Case cases[] = {
        {"", "", 64512, "No file specified", false},
        {folder.dir(), "", 64512, "No file specified", false},
        {folder.dir(), "missing.hex", 64512, "missing.hex (unreadable)", false},
        {folder.dir(), "folder.hex", 64512, "folder.hex (unreadable)", false},
        {folder.dir(), "broken.hex", 64512, "broken.hex (unreadable)", false},
        {folder.dir(), "empty.hex", 64512, "empty.hex, 0% used", true},
        {folder.dir(), "good.hex", 64512, "good.hex, 1% used", true},
        {folder.dir(), "wisp_full.hex", 15872, "wisp_full.hex, 100% used", true},
        {folder.dir(), "wisp_over.hex", 15872, "wisp_over.hex (too large!)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.dir, c.name);
        state.board.cachedCodeSize = c.codeSize;
        refreshFileStatus(state, ui);
        EXPECT_EQ(ui.statusText, c.line);
        EXPECT_EQ(state.file.fileReadable, c.readable);
        EXPECT_EQ(ui.controls.autoEnabled, c.readable);
        // Open stays enabled even for an unreadable file, so the user can still pick another one.
        EXPECT_TRUE(ui.controls.openEnabled);
        EXPECT_FALSE(ui.controls.programEnabled);  // no board
    }
}

TEST_F(FileCommandsTest, SplitsAPathIntoItsFolderWithSeparatorAndItsName) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
    };
    // The folder keeps its trailing slash, so folder plus name gives the path back: "/blink.hex"
    // splits into "/" and "blink.hex". A path without a slash gets an empty folder, and the dot in
    // "c.d" plays no part.
    const Case cases[] = {{"/home/ann/blink.hex", "/home/ann/", "blink.hex"},
                          {"/blink.hex", "/", "blink.hex"},
                          {"/a b/c.d/e f.hex", "/a b/c.d/", "e f.hex"},
                          {"blink.hex", "", "blink.hex"}};
    for (const Case& c : cases) {
        SplitPath split = splitFilePath(c.path);
        EXPECT_EQ(split.dir, c.dir) << c.path;
        EXPECT_EQ(split.name, c.name) << c.path;
    }
}

TEST_F(FileCommandsTest, OpenStartsAtTheCurrentFileAndACancelChangesNothing) {
    choose(folder.dir(), "good.hex");
    onOpenCommand(state, ui);  // no answer queued: cancelled
    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].dir, folder.dir());
    EXPECT_EQ(ui.fileDialogs[0].name, "good.hex");
    EXPECT_EQ(state.file.fileName, "good.hex");
    EXPECT_EQ(settings.writeCount, 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Open File event"});
}

TEST_F(FileCommandsTest, OpenRemembersTheChosenFileEvenWhenItIsUnreadable) {
    ui.fileDialogAnswers.push_back(folder.file("broken.hex"));
    onOpenCommand(state, ui);
    EXPECT_EQ(state.file.fileDir, folder.dir());
    EXPECT_EQ(state.file.fileName, "broken.hex");
    EXPECT_EQ(settings.values["dir"], folder.dir());
    EXPECT_EQ(settings.values["file"], "broken.hex");
    // At least one flush is enough here, while the drop test below demands exactly one.
    EXPECT_GE(settings.flushCount, 1);
    EXPECT_EQ(ui.statusText, "broken.hex (unreadable)");
    EXPECT_FALSE(ui.controls.autoEnabled);
}

TEST_F(FileCommandsTest, OpenIsIgnoredWhileAnOperationRuns) {
    state.operationState = OpProgram;
    // A queued answer makes the test meaningful: had the dialog opened, the file name would have
    // become good.hex instead of staying empty.
    ui.fileDialogAnswers.push_back(folder.file("good.hex"));
    onOpenCommand(state, ui);
    EXPECT_TRUE(ui.fileDialogs.empty());
    EXPECT_EQ(state.file.fileName, "");
}

// The search goes in order: broken.hex is logged and rejected, good.hex is logged and taken,
// other.hex is not reached. That gives two "  file: " lines, although the event line counts all
// three paths.
TEST_F(FileCommandsTest, ADropTakesTheFirstReadableFileAndLooksNoFurther) {
    bool accepted = dropFiles(
        state, ui, {folder.file("broken.hex"), folder.file("good.hex"), folder.file("other.hex")});
    EXPECT_TRUE(accepted);
    EXPECT_EQ(state.file.fileName, "good.hex");
    EXPECT_EQ(settings.values["dir"], folder.dir());
    EXPECT_EQ(settings.values["file"], "good.hex");
    EXPECT_EQ(settings.flushCount, 1);
    EXPECT_EQ(ui.statusText, "good.hex, 1% used");
    EXPECT_EQ(log.count("drag and drop event, 3 files"), 1);
    EXPECT_EQ(log.countStartingWith("  file: "), 2);
    EXPECT_EQ(log.count("  file: " + folder.file("other.hex")), 0);
}

TEST_F(FileCommandsTest, ADropWithoutAReadableFilePutsThePreviousFileBack) {
    choose(folder.dir(), "other.hex");
    refreshFileStatus(state, ui);
    // Both rounds use the same state, so the second, an empty drop, also starts from what the
    // first one put back.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{folder.file("broken.hex")}, std::vector<std::string>{}}) {
        EXPECT_FALSE(dropFiles(state, ui, paths));
        EXPECT_EQ(state.file.fileName, "other.hex");
        EXPECT_TRUE(state.file.fileReadable);
        EXPECT_EQ(ui.statusText, "other.hex, 10% used");  // re-read
        EXPECT_EQ(settings.writeCount, 0);
    }
}

TEST_F(FileCommandsTest, ADropWhileAnOperationRunsLeavesTheImageAlone) {
    choose(folder.dir(), "good.hex");
    refreshFileStatus(state, ui);
    // The dropped file holds 6451 bytes against 645 here, so reading it would show in the byte
    // count.
    int32_t bytesBefore = state.image->byteCount;
    size_t statusUpdates = ui.statusHistory.size();
    state.operationState = OpProgram;
    EXPECT_FALSE(dropFiles(state, ui, {folder.file("other.hex")}));
    EXPECT_EQ(state.image->byteCount, bytesBefore);
    EXPECT_EQ(state.file.fileName, "good.hex");
    EXPECT_EQ(ui.statusHistory.size(), statusUpdates);
    EXPECT_EQ(settings.writeCount, 0);
}

// The operation writes the board from the image: whoever asks for the file to be read again
// meanwhile, the image and the file's status stay as the operation found them.
TEST_F(FileCommandsTest, NoFileIsReadIntoTheImageWhileAnOperationRuns) {
    choose(folder.dir(), "good.hex");
    refreshFileStatus(state, ui);
    state.operationState = OpProgram;
    // The same name now holds ten times the data, so a second read could not go unnoticed.
    writeTextFile(folder.file("good.hex"), hexWithBytes(0, 6451));
    const size_t statusUpdates = ui.statusHistory.size();
    refreshFileStatus(state, ui);
    EXPECT_EQ(state.image->byteCount, 645);
    // Bytes 0 to 644 came from the first read, so 645 is the first address that must still be
    // without data.
    EXPECT_FALSE(imageHasData(*state.image, 645, IMAGE_SIZE - 1));
    EXPECT_EQ(ui.statusHistory.size(), statusUpdates);
    // Exactly one, because the first refresh ran before the operation state was set.
    EXPECT_EQ(log.count("file not read, an operation is running"), 1);
}

}  // namespace
}  // namespace kolbix
