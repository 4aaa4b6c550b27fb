#pragma once
// A second descriptor of an open device node, each system's own way (descriptor_copy_linux.cpp,
// descriptor_copy_windows.cpp), so that a write in flight keeps the node while its owner
// closes the first.
namespace kolbix {

// A copy of fd that the device tables take like fd itself (and that no child inherits); -1
// when none can be had.
int copyDescriptor(int fd);

void closeDescriptorCopy(int copy);

}  // namespace kolbix
