#pragma once
// Runs a built program directly (no shell) and collects its standard output and exit status.
#include <string>
#include <vector>

namespace kolbix::testing {

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string output;
};

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace kolbix::testing
