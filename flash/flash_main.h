#pragma once
// kolbix_flash's run, the same on every system. Each system's entry point (main_linux.cpp,
// main_windows.cpp) hands it the command line in UTF-8, without the program's name.
#include <string>
#include <vector>

namespace kolbix::flash {

int flashMain(const std::vector<std::string>& arguments);

}  // namespace kolbix::flash
