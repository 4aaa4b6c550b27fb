#pragma once
#include <wx/bitmap.h>

namespace kolbix {

// Decodes embedded picture `number` from its PNG bytes, at the screen's colour depth. Nothing is
// cached: a picture change is one decode. Outside 0..39, or when decoding fails, the empty
// bitmap.
wxBitmap loadPicture(int number);

}  // namespace kolbix
