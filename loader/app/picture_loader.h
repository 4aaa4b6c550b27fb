#pragma once
#include <wx/bitmap.h>

#include <map>

namespace kolbix {

// Decodes embedded picture `number` from its PNG bytes, at the screen's colour depth. Outside
// 0..39, or when decoding fails, the empty bitmap.
wxBitmap loadPicture(int number);

// The pictures the window shows again and again (status pictures, the Automatic Mode tool),
// each decoded on its first use only: a decode is 35 to 53 KB of PNG, and a remote "file:"
// or a change of automatic mode used to pay one. Owned by the window, which outlives every
// use; the bitmaps share their data, so a copy handed out costs nothing.
class PictureCache {
  public:
    wxBitmap picture(int number);
    // How many pictures have been decoded so far.
    int decodes() const { return decodes_; }

  private:
    std::map<int, wxBitmap> decoded_;
    int decodes_ = 0;
};

}  // namespace kolbix
