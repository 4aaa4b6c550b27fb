// GTK can be started once per process only, so every window test runs in a process of its own:
// run without a filter, this program runs itself once per test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> allTests() {
    std::vector<std::string> names;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
        }
    }
    return names;
}

int runEachInItsOwnProcess(const char* self) {
    int failed = 0;
    for (const std::string& name : allTests()) {
        std::string filter = "--gtest_filter=" + name;
        pid_t pid = fork();
        if (pid == 0) {
            execl(self, self, filter.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!passed)
            ++failed;
        std::printf("%s %s\n", passed ? "[ PASSED ]" : "[ FAILED ]", name.c_str());
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool everything = ::testing::GTEST_FLAG(filter) == "*";
    if (everything && !::testing::GTEST_FLAG(list_tests))
        return runEachInItsOwnProcess(argv[0]);
    return RUN_ALL_TESTS();
}
