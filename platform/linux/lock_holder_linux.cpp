#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "platform/lock_holder.h"

namespace kolbix::platform {

namespace {

// The table has a line per lock on the machine, so it is read whole without a size limit.
bool readWhole(const std::string& path, std::string* text) {
    std::ifstream file(path);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    *text = content.str();
    return true;
}

}  // namespace

LockHolder flockHolderOf(const std::string& path) {
    struct stat info;
    std::string locks;
    if (::stat(path.c_str(), &info) != 0 || !readWhole("/proc/locks", &locks))
        return {};
    const LockedFile file{::major(info.st_dev), ::minor(info.st_dev),
                          static_cast<uint64_t>(info.st_ino)};
    LockHolder holder;
    holder.pid = flockHolderIn(locks, file);
    if (holder.pid == 0)
        return holder;
    if (readWhole("/proc/" + std::to_string(holder.pid) + "/comm", &holder.program) &&
        !holder.program.empty() && holder.program.back() == '\n')
        holder.program.pop_back();
    return holder;
}

}  // namespace kolbix::platform
