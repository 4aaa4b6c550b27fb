#include "loader/app/picture_loader.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "loader/pictures/embedded_pictures.h"

namespace kolbix {

wxBitmap loadPicture(int number) {
    EmbeddedPicture picture = embeddedPicture(number);
    if (!picture.bytes || picture.length == 0)
        return wxBitmap();
    wxLogNull quiet;  // an undecodable picture shows as an empty area, not as an error box
    wxMemoryInputStream stream(picture.bytes, picture.length);
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    if (!image.IsOk())
        return wxBitmap();
    return wxBitmap(image, -1);
}

// A picture that cannot be decoded stays empty: decoding it again would fail again.
wxBitmap PictureCache::picture(int number) {
    auto found = decoded_.find(number);
    if (found != decoded_.end())
        return found->second;
    ++decodes_;
    return decoded_.emplace(number, loadPicture(number)).first->second;
}

}  // namespace kolbix
