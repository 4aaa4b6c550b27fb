#pragma once
// Starting the other programs of the tool set. Paths go straight to the system as the program
// to run; no shell ever parses them.
#include <string>

namespace kolbix {

// Starts the program with no arguments and does not wait for it: on Linux in a session of its
// own with its standard streams on /dev/null, on Windows through the shell's "open" with a
// normal window (a path with a '%' in it is not started there: the shell would expand it into
// another). False (errno set) when it could not be started.
bool start_detached(const std::string& path);

// Lets the program take this tool's place, its path as its only argument. Linux replaces the
// process. Windows cannot: the program runs in this tool's console with its streams, and this
// tool ends with the program's exit status when the program ends, so that whoever waits for
// the tool waits for the program and learns how it went. Returns only when the program could
// not be started, with errno set.
void run_in_place(const std::string& path);

}  // namespace kolbix
