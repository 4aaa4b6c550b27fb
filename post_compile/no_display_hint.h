#pragma once
// The hint for a machine without a desktop: the loader started there cannot open its window,
// so it never answers, and the board can be programmed from the terminal instead.
#include <functional>
#include <string>

namespace kolbix {

// True when DISPLAY or WAYLAND_DISPLAY, as `lookup` reads the environment, is set and not
// empty.
bool display_named(const std::function<const char*(const char* name)>& lookup);

// The line that names the command to program the board with instead, its words quoted for a
// shell where they need it: `tools_arg`/kolbix_flash and the HEX file in `path_arg`.
std::string no_display_line(const std::string& tools_arg, const std::string& path_arg,
                            const std::string& file_arg);

}  // namespace kolbix
