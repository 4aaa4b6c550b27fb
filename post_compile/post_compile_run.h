#pragma once
// One run of kolbix_post_compile after the command line was read: hand the fresh file to the
// loader (starting it when none answers), make sure it is in automatic mode, and hand over to
// the reboot tool when asked.
#include <functional>
#include <string>

#include "client/loader_client.h"
#include "post_compile/arguments.h"

namespace kolbix {

// How the run reaches the rest of the system; tests put their own in.
struct ProgramControl {
    std::function<bool(const std::string& path)> startLoader;    // start_detached
    std::function<void(const std::string& path)> runRebootTool;  // run_in_place
    std::function<void(int ms)> sleepMs;
    // Whether the environment names a display the loader's window could open on; unset counts
    // as yes.
    std::function<bool()> displayNamed;
};

ProgramControl systemProgramControl();

// The exit status: 0 when the loader has the file in automatic mode; 1 after every failure,
// its message printed to client->out. Returns only if the reboot tool could not take over.
int run_post_compile(const PostCompileArguments& arguments, LoaderClient* client,
                     const ProgramControl& programs);

}  // namespace kolbix
