#pragma once
// Repeats a system call that a signal interrupted. The call returns a negative value with
// errno set on failure (open, read, write, ioctl, waitpid, nanosleep...).
#include <cerrno>
#include <utility>

namespace kolbix {

template <typename Call>
auto retryEintr(Call&& call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace kolbix
