/*
 * Hands out embedded pictures by number, with a range check that keeps the generated table from
 * being indexed outside its bounds.
 */
#include "loader/pictures/embedded_pictures.h"

#include "loader/pictures/embedded_picture_table.h"

namespace kolbix {

EmbeddedPicture embeddedPicture(int number) {
    if (number < 0 || number >= PICTURE_COUNT) {
        return {nullptr, 0};
    }
    return EMBEDDED_PICTURE_TABLE[number];
}

}  // namespace kolbix
