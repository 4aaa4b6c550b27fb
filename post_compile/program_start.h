#pragma once
// Starting the other programs of the tool set. Paths go straight to the system as the program
// to run; no shell ever sees them.
#include <string>

namespace kolbix {

// Starts the program with no arguments in a session of its own, its standard streams on
// /dev/null, and does not wait for it. False (errno set) when it could not be started.
bool start_detached(const std::string& path);

// Replaces this process with the program, its path as its only argument. Returns only on
// failure, with errno set.
void run_in_place(const std::string& path);

}  // namespace kolbix
