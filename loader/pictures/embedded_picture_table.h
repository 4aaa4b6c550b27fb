#pragma once

// Internal to kolbix_pictures: the table that the build generates from the PNG files.

#include "loader/pictures/embedded_pictures.h"

namespace kolbix {

extern const EmbeddedPicture EMBEDDED_PICTURE_TABLE[PICTURE_COUNT];

}  // namespace kolbix
