#pragma once
// Command, timer and socket identifiers of the main window. Menu items and tools share them, so
// a menu choice and a tool click are the same command.

namespace kolbix {

constexpr int ID_OPEN = 10003;
constexpr int ID_PROGRAM = 10004;
constexpr int ID_REBOOT = 10005;
constexpr int ID_AUTO = 10006;
constexpr int ID_POLL_TIMER = 10008;
constexpr int ID_REDRAW_TIMER = 10009;
constexpr int ID_VERBOSE = 10010;
constexpr int ID_SERVER = 10011;
constexpr int ID_CLIENT = 10012;
constexpr int ID_PROGRESS_TEXT = 10000;
constexpr int ID_PROGRESS_GAUGE = 10001;

}  // namespace kolbix
