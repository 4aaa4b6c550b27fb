/*
 * Starts a program with posix_spawn, gathers its standard output through a pipe until the end,
 * then collects its exit status. A failure to create the pipe or start the program leaves the
 * result at status -1 with no output.
 */
#include "client/tests/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kolbix::testing {

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& arguments) {
    ProgramResult result;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy that dup2 puts on
    // descriptor 1 survives.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        char bytes[4096];
        ssize_t count;
        // Drained before waitpid, since a child blocked on a full pipe would never exit.
        while ((count = ::read(pipeFds[0], bytes, sizeof bytes)) > 0) {
            result.output.append(bytes, static_cast<size_t>(count));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal keeps status -1.
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
    }
    ::close(pipeFds[0]);
    return result;
}

}  // namespace kolbix::testing
