// The device tables hand out C runtime descriptors over the system's handles; _dup copies the
// handle underneath, which shares the open device. The gateway starts no children, so the
// copy's inheritance does not matter.
#include <io.h>

#include "gateway/descriptor_copy.h"

namespace kolbix {

int copyDescriptor(int fd) {
    return ::_dup(fd);
}

void closeDescriptorCopy(int copy) {
    ::_close(copy);
}

}  // namespace kolbix
