#pragma once
// The width of the terminal a descriptor writes to, for lines that are redrawn in place and
// must not wrap.
namespace kolbix::platform {

// The terminal's columns (TIOCGWINSZ); 0 when the descriptor is no terminal or the terminal
// does not say (a pseudo-terminal nobody gave a size).
int terminalColumns(int fd);

}  // namespace kolbix::platform
