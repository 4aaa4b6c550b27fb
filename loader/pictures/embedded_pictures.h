#pragma once

#include <cstddef>

namespace kolbix {

// One PNG file carried inside the program: its bytes, as they are in loader/pictures/png.
struct EmbeddedPicture {
    const unsigned char* bytes;
    size_t length;
};

constexpr int PICTURE_COUNT = 40;

// Pictures 0..8 are the command icons, 9..39 the 180 x 106 status pictures. A number
// outside 0..39 gives {nullptr, 0}.
EmbeddedPicture embeddedPicture(int number);

}  // namespace kolbix
