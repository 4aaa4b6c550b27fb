// kolbix_post_compile: run by a build after every compile to hand the new HEX file to the loader.
#include <cstdio>
#include <string>
#include <vector>

#include "client/loader_client.h"
#include "client/messages.h"
#include "client/tool_arguments.h"
#include "post_compile/arguments.h"
#include "post_compile/post_compile_run.h"

int main(int argc, char** argv) {
    if (!kolbix::init_network()) {
        kolbix::print_line(stdout, "Error initializing winsock");
        return 1;
    }
    std::vector<std::string> arguments = kolbix::tool_arguments(argc, argv);
    kolbix::LoaderClient client(kolbix::postCompileToolSettings(), stdout);
    int status = kolbix::run_post_compile(kolbix::parse_arguments(arguments), &client,
                                          kolbix::systemProgramControl());
    std::fflush(stdout);
    return status;
}
