#include "loader/app/instance_guard.h"

#include <sys/stat.h>
#include <wx/stdpaths.h>

#include <cstdlib>

namespace kolbix {

std::string instanceGuardDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
        return runtime;
    }
    return wxStandardPaths::Get().GetTempDir().utf8_string();
}

}  // namespace kolbix
