#include "platform/lock_holder.h"

namespace kolbix::platform {

// A board's lock on Windows is a named semaphore, which keeps no owner that another program
// could be told of: the message then names the board only.
LockHolder flockHolderOf(const std::string&) {
    return {};
}

}  // namespace kolbix::platform
