#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "post_compile/program_start.h"

extern char** environ;

namespace kolbix {

namespace {

// The loader must outlive the build that ran this tool and must not write into its console.
bool detachAttributes(posix_spawnattr_t* attributes, posix_spawn_file_actions_t* actions) {
    if (posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSID) != 0)
        return false;
    if (posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) != 0)
        return false;
    for (int fd : {1, 2}) {
        if (posix_spawn_file_actions_addopen(actions, fd, "/dev/null", O_WRONLY, 0) != 0) {
            return false;
        }
    }
    // Nor may it keep what the build left open to this tool (make's jobserver pipe, say): a
    // build waiting for the end of such a pipe would wait as long as the loader runs.
    return posix_spawn_file_actions_addclosefrom_np(actions, 3) == 0;
}

}  // namespace

bool start_detached(const std::string& path) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    int result = EINVAL;
    if (detachAttributes(&attributes, &actions)) {
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t child = 0;
        result = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        errno = result;
    return result == 0;
}

void run_in_place(const std::string& path) {
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
}

}  // namespace kolbix
