// kolbix_reboot: asks a board that runs its own program to enter its bootloader, so that the
// loader in automatic mode programs it.
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "client/loader_client.h"
#include "client/messages.h"
#include "client/tool_arguments.h"
#include "reboot/reboot_run.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments = kolbix::tool_arguments(argc, argv);
    if (kolbix::verbose_requested(arguments)) {
        kolbix::print_line(stdout, "kolbix_reboot, verbose mode");
        kolbix::bindLog([](const std::string& line) {
            kolbix::print_line(stdout, line);
            std::fflush(stdout);
        });
    }
    kolbix::RebootRun run(kolbix::platform::systemDevices(), stdout);
    kolbix::LoaderClient client(kolbix::rebootToolSettings(), stdout);
    int status = kolbix::run_reboot(&run, &client);
    std::fflush(stdout);
    return status;
}
