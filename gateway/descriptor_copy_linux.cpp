#include <fcntl.h>
#include <unistd.h>

#include "gateway/descriptor_copy.h"

namespace kolbix {

int copyDescriptor(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void closeDescriptorCopy(int copy) {
    ::close(copy);
}

}  // namespace kolbix
