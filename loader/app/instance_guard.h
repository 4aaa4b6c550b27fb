#pragma once
// The guard against a second loader of the same user.
#include <string>

namespace kolbix {

// The guard's lock file lives in the user's runtime folder, which only the user can write, or
// else in the temporary folder. Never the home folder's top level.
std::string instanceGuardDirectory();

}  // namespace kolbix
