// The real program, twice: a second start by the same user ends without a window or a word,
// wherever its environment points, while another user can run a loader of their own and
// cannot keep this user from running one. The guard's name is fixed per user, so each test
// runs in a network namespace of its own, where no other loader of this user can be.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "loader/tests/private_display.h"
#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

constexpr uid_t OTHER_USER = 65534;  // nobody

bool waitFor(const std::function<bool()>& done, int timeoutMilliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool logSays(const std::string& path, const std::string& line) {
    return readTextFile(path).find(line + "\n") != std::string::npos;
}

int visibleLoaderWindows() {
    int output = -1;
    pid_t search =
        startProgram({"xdotool", "search", "--onlyvisible", "--name", "^Kolbix$"}, &output);
    std::string ids;
    char buffer[256];
    ssize_t count;
    while ((count = read(output, buffer, sizeof buffer)) > 0)
        ids.append(buffer, size_t(count));
    close(output);
    int status = 0;
    waitFor([&] { return hasEnded(search, &status); }, 5000);
    std::istringstream lines(ids);
    int windows = 0;
    for (std::string id; std::getline(lines, id);)
        ++windows;
    return windows;
}

// A loader started with its own log and output files and the environment given.
struct Loader {
    pid_t pid = -1;
    std::string log;
    std::string output;

    void start(const std::vector<std::string>& prefix, const std::vector<std::string>& environment,
               const std::string& folder) {
        log = folder + "/log.txt";
        output = folder + "/output.txt";
        std::vector<std::string> command = prefix;
        // Nothing of the test runner's runtime folder leaks in: a test that wants one sets it.
        command.insert(command.end(), {"env", "-u", "XDG_RUNTIME_DIR", "KOLBIX_LOG=" + log});
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(),
                       {"bash", "-c", "exec \"$0\" >\"$1\" 2>&1", KOLBIX_PROGRAM, output});
        pid = startProgram(command);
    }
    bool ended(int* status) {
        if (pid < 0 || !hasEnded(pid, status))
            return false;
        pid = -1;
        return true;
    }
    ~Loader() { stopProgram(pid); }
};

class InstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "needs a network namespace of its own (root)";
        ASSERT_EQ(runProgram({"ip", "link", "set", "lo", "up"}), 0);
        ASSERT_FALSE(folder.path().empty());
        ASSERT_TRUE(display.start());
        // Quiet GTK: no session bus, no accessibility bus; GTK's own allocations are not leaks.
        common = {"GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                  "ASAN_OPTIONS=detect_leaks=0", "DISPLAY=" + display.name()};
    }

    std::string makeFolder(const std::string& name, mode_t mode, uid_t owner = 0) {
        std::string path = folder.file(name);
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
        if (owner) {
            EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        }
        return path;
    }

    std::vector<std::string> with(std::vector<std::string> extra) const {
        extra.insert(extra.begin(), common.begin(), common.end());
        return extra;
    }

    TempDir folder;
    PrivateDisplay display;
    std::vector<std::string> common;
};

// A desktop session and a terminal see other runtime and temporary folders, or none.
TEST_F(InstanceTest, ASecondStartBySameUserEndsSilentlyWhateverItsEnvironmentSays) {
    std::string config = makeFolder("config", 0700);
    Loader first;
    first.start({},
                with({"XDG_RUNTIME_DIR=" + makeFolder("runtime", 0700),
                      "TMPDIR=" + makeFolder("tmp", 0700), "XDG_CONFIG_HOME=" + config}),
                makeFolder("first", 0755));
    ASSERT_TRUE(
        waitFor([&] { return logSays(first.log, "initialized, showing main window"); }, 30000))
        << readTextFile(first.output);

    const struct {
        const char* name;
        std::vector<std::string> environment;
    } seconds[] = {
        {"other-folders",
         {"XDG_RUNTIME_DIR=" + makeFolder("runtime2", 0700), "TMPDIR=" + makeFolder("tmp2", 0700)}},
        {"no-runtime-folder", {"TMPDIR=" + makeFolder("tmp3", 01777)}},
    };
    for (const auto& s : seconds) {
        SCOPED_TRACE(s.name);
        auto environment = with(s.environment);
        environment.push_back("XDG_CONFIG_HOME=" + config);
        Loader second;
        second.start({}, environment, makeFolder(s.name, 0755));
        int status = 0;
        ASSERT_TRUE(waitFor([&] { return second.ended(&status); }, 30000));
        EXPECT_EQ(readTextFile(second.log), "");
        EXPECT_EQ(readTextFile(second.output), "");
        EXPECT_EQ(visibleLoaderWindows(), 1);
        EXPECT_FALSE(first.ended(&status)) << "the first loader went away";
    }
}

TEST_F(InstanceTest, AnotherUserStartsTheirOwnBesideTheFirst) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    // One temporary folder for both, as on a machine without runtime folders.
    std::string shared = makeFolder("tmp", 01777);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    std::string rootConfig = makeFolder("config", 0700);
    std::string otherHome = makeFolder("other", 0755, OTHER_USER);
    std::string otherConfig = makeFolder("other/config", 0700, OTHER_USER);
    auto base = with({"TMPDIR=" + shared});

    Loader mine, theirs, mineAgain;
    auto rootEnvironment = base;
    rootEnvironment.push_back("XDG_CONFIG_HOME=" + rootConfig);
    mine.start({}, rootEnvironment, makeFolder("mine", 0755));
    ASSERT_TRUE(
        waitFor([&] { return logSays(mine.log, "initialized, showing main window"); }, 30000))
        << readTextFile(mine.output);

    auto otherEnvironment = base;
    otherEnvironment.insert(otherEnvironment.end(),
                            {"HOME=" + otherHome, "XDG_CONFIG_HOME=" + otherConfig});
    std::string uid = std::to_string(OTHER_USER);
    theirs.start({"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"},
                 otherEnvironment, otherHome);
    EXPECT_TRUE(
        waitFor([&] { return logSays(theirs.log, "initialized, showing main window"); }, 30000))
        << readTextFile(theirs.output);
    // The log line comes before the window is mapped, so give the X server a moment.
    int windows = 0;
    EXPECT_TRUE(waitFor([&] { return (windows = visibleLoaderWindows()) == 2; }, 10000))
        << windows << " loader windows visible";

    mineAgain.start({}, rootEnvironment, makeFolder("again", 0755));
    int status = 0;
    EXPECT_TRUE(waitFor([&] { return mineAgain.ended(&status); }, 30000));
    EXPECT_EQ(readTextFile(mineAgain.log), "");
}

// Abstract socket names are open to every user: another user may take this user's first.
TEST_F(InstanceTest, ANamePlantedByAnotherUserDoesNotKeepTheLoaderFromStarting) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user";
    }
    std::string uid = std::to_string(OTHER_USER);
    std::string planted = folder.file("planted");
    std::string name = "instance-Kolbix-" + std::to_string(geteuid());
    // Binds and listens under the name, says so in a file, and holds it until stopped.
    std::string script =
        "import socket, sys, time\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "s.bind('\\0' + sys.argv[1]); s.listen(8)\n"
        "open(sys.argv[2], 'w').close()\n"
        "time.sleep(600)\n";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    pid_t squatter = startProgram({"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                                   "/usr/bin/python3", "-c", script, name, planted});
    ASSERT_TRUE(waitFor([&] { return ::access(planted.c_str(), F_OK) == 0; }, 10000));

    Loader mine;
    auto environment = with({"XDG_CONFIG_HOME=" + makeFolder("config", 0700)});
    mine.start({}, environment, makeFolder("mine", 0755));
    EXPECT_TRUE(
        waitFor([&] { return logSays(mine.log, "initialized, showing main window"); }, 30000))
        << readTextFile(mine.output);
    stopProgram(squatter);
    int status = 0;
    EXPECT_FALSE(mine.ended(&status)) << "the loader went away";
}

}  // namespace
}  // namespace kolbix
