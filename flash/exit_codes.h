#pragma once
// The exit codes of kolbix_flash, as its man page lists them. Scripts and production lines
// test them, so a value never changes meaning.

namespace kolbix::flash {

enum ExitCode : int {
    EXIT_PROGRAMMED = 0,
    EXIT_USAGE = 1,
    EXIT_FILE = 2,      // unreadable, parse error, built for another board, too large
    EXIT_NO_BOARD = 3,  // nothing came within the timeout
    EXIT_WRITE = 4,     // a block refused, or the board lost in the middle of a pass
    EXIT_REBOOT = 5,    // the reboot failed, or the board came back too soon
    EXIT_BUSY = 6,      // the board is held by another program
    EXIT_OUTPUT = 7,    // standard output could not be written (its reader went away)
    EXIT_INTERRUPTED = 130,
};

}  // namespace kolbix::flash
