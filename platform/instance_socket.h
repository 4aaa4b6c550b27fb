#pragma once
// A name that one program holds for its whole run: an abstract Unix socket (no file, nothing
// left behind when the program dies, and no environment variable that moves it). Abstract
// names belong to the network namespace: programs in two namespaces never see each other's.
// Any local user may bind any abstract name, so whoever holds it must be asked who they are.
#include <string>

namespace kolbix::platform {

enum class NameHolder { Us, SameUser, AnotherUser, Unknown };

// Binds the abstract socket `name` (without the leading NUL) and listens on it. On success
// `*listener` is the listening socket, non-blocking and close-on-exec, and the result is Us.
// When the name is held already: SameUser or AnotherUser by the credentials of the holder's
// listening socket (the effective uid it had when it listened), Unknown when the holder does
// not listen or cannot be asked, or when the socket cannot be made at all.
NameHolder holdAbstractName(const std::string& name, int* listener);

// Accepts and closes every connection waiting on `listener`: later starts that asked who
// holds the name. Never blocks.
void dropWaitingConnections(int listener);

}  // namespace kolbix::platform
