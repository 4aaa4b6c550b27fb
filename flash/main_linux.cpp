#include <string>
#include <vector>

#include "flash/flash_main.h"

int main(int argc, char** argv) {
    return kolbix::flash::flashMain(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
