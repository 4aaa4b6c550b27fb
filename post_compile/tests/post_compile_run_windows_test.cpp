// What the run sends and starts on Windows: backslashes, ".exe", its system's comment line,
// and no hint about a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/tests/captured_output.h"
#include "client/tests/fake_loader.h"
#include "post_compile/post_compile_run.h"

namespace kolbix {
namespace {

using testing::CapturedOutput;
using testing::FakeLoader;
using testing::RefusingPort;

struct Recorded {
    std::vector<std::string> started;
    std::vector<std::string> replacedBy;
};

ProgramControl recording(Recorded* recorded, bool startWorks) {
    ProgramControl programs;
    programs.startLoader = [=](const std::string& path) {
        recorded->started.push_back(path);
        return startWorks;
    };
    programs.runRebootTool = [=](const std::string& path) { recorded->replacedBy.push_back(path); };
    programs.sleepMs = [](int) {};
    return programs;
}

int run(const std::vector<std::string>& arguments, uint16_t port, Recorded* recorded,
        std::string* output, bool startWorks = true) {
    CapturedOutput out;
    ClientSettings settings = postCompileToolSettings();
    settings.ports = {port};
    LoaderClient client(settings, out.file());
    const int status =
        run_post_compile(parse_arguments(arguments), &client, recording(recorded, startWorks));
    *output = out.text();
    return status;
}

TEST(PostCompileRunOnWindows, SendsTheFolderWithABackslashAndStartsTheExeFiles) {
    struct Case {
        std::string path;
        std::string tools;
        std::string dirLine;
        std::string rebootTool;
    };
    const Case cases[] = {
        {"C:\\build", "C:\\Kolbix", "dir:C:\\build\\", "C:\\Kolbix\\kolbix_reboot.exe"},
        {"\"C:\\my build\\\"", "\"C:\\Program Files\\Kolbix\\\"", "dir:C:\\my build\\\\",
         "C:\\Program Files\\Kolbix\\kolbix_reboot.exe"},
    };
    for (const Case& c : cases) {
        FakeLoader loader;
        Recorded recorded;
        std::string output;
        run({"-file=blink", "-path=" + c.path, "-tools=" + c.tools, "-reboot"}, loader.port(),
            &recorded, &output);
        EXPECT_EQ(loader.snapshot().lines,
                  (std::vector<std::string>{"comment: Kolbixware 1.24 - WINDOWS", c.dirLine,
                                            "file:blink.hex", "status", "auto:on"}));
        EXPECT_EQ(recorded.replacedBy, std::vector<std::string>{c.rebootTool});
    }

    RefusingPort port;
    Recorded recorded;
    std::string output;
    EXPECT_EQ(run({"-file=b", "-path=C:\\p", "-tools=C:\\no where"}, port.port(), &recorded,
                  &output, false),
              1);
    EXPECT_EQ(recorded.started, std::vector<std::string>{"C:\\no where\\kolbix.exe"});
    EXPECT_EQ(output,
              "Opening Kolbix Loader...\nCould not start Kolbix Loader application! (r=1)\n"
              "  attempted: C:\\no where\\kolbix.exe\n");
}

TEST(PostCompileRunOnWindows, NeverHintsAtADisplay) {
    EXPECT_FALSE(systemProgramControl().displayNamed);
}

}  // namespace
}  // namespace kolbix
