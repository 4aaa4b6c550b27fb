#pragma once
// What the console tells kolbix_flash while it runs: an interruption (SIGINT and SIGTERM on
// Linux, Ctrl+C, Ctrl+Break and the console closing on Windows), a terminal that changed its
// width, a reader of stdout that went away. One file per system: console_system_linux.cpp,
// console_system_windows.cpp. The handlers are the process's own, so these are set up once,
// by flashMain().

namespace kolbix::flash {

// A reader of stdout that goes away (`kolbix_flash --json ... | head -3`) must not kill the run
// in the middle of a pass: the write fails instead and the run ends where the board is safe.
bool surviveBrokenPipes();

// Catches the interruption: afterwards interruptSource() is a wait source (console_wait.h)
// that becomes ready, and stays so, once it came, and interrupted() says whether it came.
bool catchInterrupts();
int interruptSource();
bool interrupted();

// Whether stderr shows a terminal (a console that takes VT sequences on Windows, after asking
// it to), and what kind: TERM, or on Windows "vt100" for such a console when TERM is unset.
bool errorIsTerminal();
const char* terminalKind();

// Starts watching the terminal's width; takeTerminalResized() is true once after each change
// (and at the first call), when the width is to be asked again.
bool watchTerminalSize();
bool takeTerminalResized();

// The descriptor of stderr for terminalColumns().
int errorDescriptor();

}  // namespace kolbix::flash
