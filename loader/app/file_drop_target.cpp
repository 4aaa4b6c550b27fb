/*
 * Passes dropped paths to the frame as one UTF-8 list; its answer decides whether the drop
 * succeeded.
 */
#include "loader/app/file_drop_target.h"

#include "loader/app/my_frame.h"

namespace kolbix {

bool MyFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
    std::vector<std::string> paths;
    for (const wxString& file : files)
        paths.push_back(file.utf8_string());
    return frame_->onFilesDropped(paths);
}

}  // namespace kolbix
