/*
 * Starts real processes and checks what they find out about themselves. A test writes a small
 * shell script into a temporary directory, has start_detached or run_in_place run it, and waits
 * for the report file in which the script notes its arguments, session and descriptors. The last
 * test instead runs the built post_compile program and compares its exit status and output.
 */
#include "post_compile/program_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "client/tests/run_program.h"
#include "post_compile/usage.h"

namespace kolbix {
namespace {

// A descriptor number no program opens by itself, for one the caller leaves open.
constexpr int INHERITED_FD = 57;

// A directory whose name a shell would take apart: the programs in it must run all the same,
// and the marker must never appear.
class ProgramDirectory {
  public:
    ProgramDirectory() {
        char pattern[] = "/tmp/kolbix_start_XXXXXX";
        base_ = mkdtemp(pattern);
        // Passed through a shell unquoted, this name would split at the semicolon and run touch,
        // leaving a file called marker in the working directory, where markerExists looks.
        dir_ = base_ + "/tools dir;touch marker $(id)'\"";
        ::mkdir(dir_.c_str(), 0755);
    }
    ~ProgramDirectory() {
        // Single quotes are enough, since base_ holds none itself; the awkward name below it goes
        // with the recursion and stays out of the command.
        std::string command = "rm -rf '" + base_ + "'";
        (void)std::system(command.c_str());
    }

    // A script that writes what it finds about its own process to report.
    std::string writeReporter(const char* name) {
        std::string path = dir_ + "/" + name;
        std::ofstream script(path);
        // The links are read before the braces redirect the output, or out would name the report
        // file itself. $$ stays the script's own process even inside $( ). Field 6 of stat is the
        // session. The final mv makes the report appear complete, so awaitReport can't read half
        // of it.
        script << "#!/bin/sh\n"
               << "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
               << "{ echo \"args=$#\"; echo \"pid=$$\";"
               << " echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";"
               << " echo \"in=$in\"; echo \"out=$out\";"
               << " echo \"zero=$0\";"
               << " [ -e /proc/$$/fd/" << INHERITED_FD << " ] && echo inherited=yes; } > '"
               << report() << ".tmp'\n"
               << "mv '" << report() << ".tmp' '" << report() << "'\n";
        script.close();
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::string report() const { return base_ + "/report"; }
    bool markerExists() const { return ::access("marker", F_OK) == 0; }
    const std::string& dir() const { return dir_; }

    // The report as key=value pairs, once the program has written it.
    std::map<std::string, std::string> awaitReport() {
        std::map<std::string, std::string> values;
        // Gives up after 500 waits of 10 ms, about 5 seconds; the map is then empty, and args
        // reads as an empty string, which fails the test.
        for (int i = 0; i < 500 && ::access(report().c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(report());
        std::string line;
        while (std::getline(in, line)) {
            size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

  private:
    std::string base_;
    std::string dir_;
};

TEST(StartDetached, RunsTheProgramInASessionOfItsOwnAwayFromTheConsole) {
    ProgramDirectory dir;
    std::string program = dir.writeReporter("kolbix");
    // As a build leaves a pipe open to the tools it runs.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // dup2 leaves the copy without close-on-exec, so the new program inherits it unless
    // start_detached prevents that.
    ASSERT_EQ(::dup2(pipeEnds[1], INHERITED_FD), INHERITED_FD);
    ::close(pipeEnds[1]);
    const bool started = start_detached(program);
    ::close(INHERITED_FD);
    ::close(pipeEnds[0]);
    ASSERT_TRUE(started);
    std::map<std::string, std::string> found = dir.awaitReport();
    EXPECT_EQ(found["args"], "0");
    // A process whose session number equals its process number leads that session.
    EXPECT_EQ(found["sid"], found["pid"]);
    EXPECT_EQ(found["in"], "/dev/null");
    EXPECT_EQ(found["out"], "/dev/null");
    EXPECT_EQ(found.count("inherited"), 0u) << "the loader kept a descriptor of the build";
    EXPECT_FALSE(dir.markerExists());
}

TEST(StartDetached, FailsForAProgramThatIsNotThere) {
    EXPECT_FALSE(start_detached("/nonexistent/kolbix"));
}

TEST(RunInPlace, RunsTheRebootToolWithoutArgumentsOfItsOwn) {
    ProgramDirectory dir;
    std::string program = dir.writeReporter("kolbix_reboot");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // On success the script replaces the child here; if the call returns, _exit keeps the
        // child from going on with the parent's test.
        run_in_place(program);
        ::_exit(42);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::map<std::string, std::string> found = dir.awaitReport();
    EXPECT_EQ(found["args"], "0");
    EXPECT_EQ(found["zero"], program);
    EXPECT_FALSE(dir.markerExists());

    pid_t failing = ::fork();
    ASSERT_GE(failing, 0);
    if (failing == 0) {
        run_in_place("/nonexistent/kolbix_reboot");
        ::_exit(42);
    }
    ::waitpid(failing, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
}

TEST(PostCompileProgram, PrintsTheUsageWithoutFileOrPath) {
    // Nothing given, no path, and no file: each case lacks a required argument, whatever other
    // options it has.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-file=blink", "-tools=/opt"}, {"-path=/tmp", "-reboot"}}) {
        testing::ProgramResult result = testing::runProgram(POST_COMPILE_PROGRAM, arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, usage_text());
    }
}

}  // namespace
}  // namespace kolbix
