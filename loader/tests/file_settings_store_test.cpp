/*
 * Checks the settings store on real files: where they lie, how the user's file takes precedence
 * over the machine-wide one, and when a save happens. Tests write through one store, flush it, and
 * then read the file directly or open a second store on the same paths, so that values held in
 * memory cannot pass for saved ones. Whether a save took place is judged by the identity of the
 * user's file before and after, since the content alone cannot show a needless rewrite.
 */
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
    // Only an absolute XDG folder is used; null, empty and relative values all fall back to
    // .config under the home folder.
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
    // Gives the same paths on each call, so a second store made from it opens what the first one
    // saved.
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
    // Start values that differ from anything in the file, to prove that a failed read leaves the
    // caller's variable alone.
    long number = 7;
    std::string text = "kept";
    // Two kinds of failure: pos_y is in neither file, while pos_x is present but holds "left",
    // which is no number.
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
        // The store answers with the value just written, 870, ahead of the machine-wide 300.
        ASSERT_TRUE(store.readLong("pos_x", &number));
        EXPECT_EQ(number, 870);
    }
    EXPECT_EQ(readTextFile(folder.file("machine.conf")), machine);
    // A fresh store has only the files to go by, so 870 and 15872 must have reached the user's
    // file.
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
    // Each value would be damaged by a common convenience of settings formats: expanding
    // variables, trimming blanks, handling quotes and backslashes, splitting at a later equals
    // sign or cutting at a comment sign. The last one checks non-ASCII bytes.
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
    // Counts from 0 again so that key0 to key3 meet the values they were written with.
    int i = 0;
    for (const std::string& value : awkward) {
        std::string read;
        ASSERT_TRUE(again.readString("key" + std::to_string(i++), &read));
        EXPECT_EQ(read, value);
    }
}

// Tells whether a file was replaced or touched. The inode alone is not enough, as a file system
// may reuse the number of a deleted file, so the change time is compared too.
struct FileIdentity {
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const FileIdentity& other) const {
        return inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

// A save writes a new file and renames it over the old one: a file left alone keeps its inode.
FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    // A missing file yields inode 0 and time zero. Creating the file therefore counts as a change,
    // which the row without a user's file relies on.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_ctim};
}

// Every remote "file:" writes the same two values again: the user's file is saved only when one
// of them differs from what that file itself holds, whatever the machine-wide file says.
TEST_F(FileSettingsStoreTest, SavesOnlyWhatDiffersFromTheUsersOwnFile) {
    struct Case {
        const char* what;
        const char* userFile;  // null: none yet
        const char* machineFile;
        std::string dir;
        long codeSize;
        bool saved;
        const char* userFileAfter;
    };
    // The fourth row is the subtle one: the values already apply through the machine-wide file,
    // but the user's file lacks them, so they are saved there and would hold even if the
    // machine-wide file changed later.
    const Case cases[] = {
        {"same values as the user's file", "dir=/fw/\ncode_size=32256\n", "", "/fw/", 32256, false,
         "dir=/fw/\ncode_size=32256\n"},
        {"a new directory", "dir=/fw/\ncode_size=32256\n", "", "/other/", 32256, true,
         "dir=/other/\ncode_size=32256\n"},
        {"a new number", "dir=/fw/\ncode_size=32256\n", "", "/fw/", 15872, true,
         "dir=/fw/\ncode_size=15872\n"},
        {"equal to the machine-wide values, none in the user's file", nullptr,
         "dir=/fw/\ncode_size=32256\n", "/fw/", 32256, true, "dir=/fw/\ncode_size=32256\n"},
        {"equal to the machine-wide values, others in the user's file",
         "dir=/mine/\ncode_size=15872\n", "dir=/fw/\ncode_size=32256\n", "/fw/", 32256, true,
         "dir=/fw/\ncode_size=32256\n"},
        {"the user's file already holds the machine-wide values", "dir=/fw/\ncode_size=32256\n",
         "dir=/fw/\ncode_size=32256\n", "/fw/", 32256, false, "dir=/fw/\ncode_size=32256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per row, so no file or identity carries over from the row before.
        TempDir here;
        const SettingsFiles paths{here.file("config"), here.file("config/kolbix.conf"),
                                  here.file("machine.conf")};
        ::mkdir(paths.userDir.c_str(), 0700);
        if (c.userFile)
            writeTextFile(paths.userFile, c.userFile);
        writeTextFile(paths.machineFile, c.machineFile);
        // Taken before the store is constructed, so a save made while loading would be noticed as
        // well.
        const FileIdentity before = identityOf(paths.userFile);
        FileSettingsStore store(paths);
        store.writeString("dir", c.dir);
        store.writeLong("code_size", c.codeSize);
        store.flush();
        // Unequal identities mean the file was written, which must match the row's saved flag in
        // both directions.
        EXPECT_EQ(!(identityOf(paths.userFile) == before), c.saved);
        EXPECT_EQ(readTextFile(paths.userFile), c.userFileAfter);
        EXPECT_EQ(readTextFile(paths.machineFile), c.machineFile);
    }
}

// A value saved once is not saved again by the next identical write, and one that comes back
// to an earlier value after a change is saved again.
TEST_F(FileSettingsStoreTest, RepeatedWritesSaveOnce) {
    FileSettingsStore store(files());
    store.writeString("file", "blink.hex");
    store.flush();
    const FileIdentity first = identityOf(folder.file("config/kolbix.conf"));
    // Without this check a save that never happened would leave two empty identities, and the
    // comparison after the loop would pass for nothing.
    ASSERT_NE(first.inode, 0u);
    for (int i = 0; i < 3; ++i) {
        store.writeString("file", "blink.hex");
        store.flush();
    }
    EXPECT_TRUE(identityOf(folder.file("config/kolbix.conf")) == first);
    // Two writes before one flush: the file ends with a single line holding the later value, and
    // fade.hex leaves no trace in it.
    store.writeString("file", "fade.hex");
    store.writeString("file", "blink.hex");
    store.flush();
    EXPECT_EQ(readTextFile(folder.file("config/kolbix.conf")), "file=blink.hex\n");
}

}  // namespace
}  // namespace kolbix
