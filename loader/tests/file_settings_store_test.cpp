#include "loader/settings/file_settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

TEST(SettingsLocation, FollowsTheXdgRules) {
    struct Case {
        const char* xdgConfigHome;
        const char* home;
        const char* userFile;
    };
    const Case cases[] = {{"/cfg", "/home/ann", "/cfg/kolbix.conf"},
                          {nullptr, "/home/ann", "/home/ann/.config/kolbix.conf"},
                          {"", "/home/ann", "/home/ann/.config/kolbix.conf"},
                          {"relative/cfg", "/home/ann", "/home/ann/.config/kolbix.conf"}};
    for (const Case& c : cases) {
        SettingsFiles files = settingsFilesFor(c.xdgConfigHome, c.home);
        EXPECT_EQ(files.userFile, c.userFile);
        EXPECT_EQ(files.machineFile, "/etc/kolbix.conf");
    }
}

class FileSettingsStoreTest : public ::testing::Test {
  protected:
    SettingsFiles files() const {
        // The user's folder does not exist yet, as on a first run.
        return {folder.file("config"), folder.file("config/kolbix.conf"),
                folder.file("machine.conf")};
    }
    TempDir folder;
};

TEST_F(FileSettingsStoreTest, AbsentValuesAndNonNumbersAreNotRead) {
    writeTextFile(folder.file("machine.conf"), "pos_x=left\n");
    FileSettingsStore store(files());
    long number = 7;
    std::string text = "kept";
    EXPECT_FALSE(store.readLong("pos_y", &number));
    EXPECT_FALSE(store.readLong("pos_x", &number));
    EXPECT_FALSE(store.readString("file", &text));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(text, "kept");
}

TEST_F(FileSettingsStoreTest, TheMachineWideFileFillsInButIsNeverWritten) {
    const std::string machine = "pos_x=300\ndir=/opt/firmware/\ncode_size=32256\n";
    writeTextFile(folder.file("machine.conf"), machine);
    {
        FileSettingsStore store(files());
        long number = 0;
        std::string text;
        ASSERT_TRUE(store.readLong("pos_x", &number));
        EXPECT_EQ(number, 300);
        ASSERT_TRUE(store.readString("dir", &text));
        EXPECT_EQ(text, "/opt/firmware/");
        store.writeLong("pos_x", 870);
        store.writeLong("code_size", 15872);
        store.flush();  // creates the user's folder
        ASSERT_TRUE(store.readLong("pos_x", &number));
        EXPECT_EQ(number, 870);
    }
    EXPECT_EQ(readTextFile(folder.file("machine.conf")), machine);
    FileSettingsStore again(files());
    long number = 0;
    std::string text;
    ASSERT_TRUE(again.readLong("pos_x", &number));
    EXPECT_EQ(number, 870);
    ASSERT_TRUE(again.readLong("code_size", &number));
    EXPECT_EQ(number, 15872);
    ASSERT_TRUE(again.readString("dir", &text));  // still from the machine-wide file
    EXPECT_EQ(text, "/opt/firmware/");
}

TEST_F(FileSettingsStoreTest, PathsComeBackExactly) {
    const std::string awkward[] = {"/home/ann/$HOME/fw ${X}/", " leading and trailing ",
                                   "quote\" back\\slash = equals #hash;", "/ünïcödé/"};
    {
        FileSettingsStore store(files());
        int i = 0;
        for (const std::string& value : awkward)
            store.writeString("key" + std::to_string(i++), value);
        store.flush();
    }
    FileSettingsStore again(files());
    int i = 0;
    for (const std::string& value : awkward) {
        std::string read;
        ASSERT_TRUE(again.readString("key" + std::to_string(i++), &read));
        EXPECT_EQ(read, value);
    }
}

}  // namespace
}  // namespace kolbix
