#pragma once
// The loader's firmware file: taking a file by its path, whoever names it (the Open command, a
// file dropped on the window, a remote "file:", kolbix_flash), and reading it again.
#include <string>

#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Re-reads the firmware file into the image, shows the file line in the status line and
// brings the controls in line with the result. Does nothing while an operation runs.
void refreshFileStatus(LoaderState& state, LoaderUi& ui);

// Whether the settings remember a file once it is taken. The Open command remembers even an
// unreadable file, so the user sees in the status line what they chose.
enum class RememberFile { Never, WhenReadable, Always };

struct SplitPath {
    std::string dir;   // with its trailing separator
    std::string name;  // with its extension
};
SplitPath splitFilePath(const std::string& fullPath);

// Makes `file` the loader's firmware file and reads it (refreshFileStatus). Returns whether it
// is readable. The caller sees that no operation runs. `elfPath` names the ELF file to check it
// with when that is not the one beside it (kolbix_flash's --elf); empty for the window's files.
bool useFile(LoaderState& state, LoaderUi& ui, SplitPath file, RememberFile remember,
             const std::string& elfPath = "");

}  // namespace kolbix
