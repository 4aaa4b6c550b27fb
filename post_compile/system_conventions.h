#pragma once
// What differs between the systems in how the tool names things: the folder separator of the
// paths it hands over and builds, the programs' file names, the system's word in the comment
// line, and whether the loader needs a display to answer.

namespace kolbix {

char path_separator();
// Appended to a program's name to make its file's name: "" or ".exe".
const char* program_suffix();
// "LINUX" or "WINDOWS".
const char* system_word();
// True where the loader started without a desktop cannot open its window and never answers,
// so that a failed start deserves the hint of no_display_hint.h.
bool loader_needs_display();

}  // namespace kolbix
