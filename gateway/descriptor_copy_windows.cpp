// The Windows device tables keep an open node alive while a call on it runs, even when its
// owner closes it meanwhile, so a write in flight needs no copy: the owner's own descriptor
// serves.
#include "gateway/descriptor_copy.h"

namespace kolbix {

int copyDescriptor(int fd) {
    return fd;
}

void closeDescriptorCopy(int) {}

}  // namespace kolbix
