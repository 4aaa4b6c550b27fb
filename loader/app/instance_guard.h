#pragma once
// The guard against a second loader of the same user. One fixed name per uid, whatever the
// environment points at (runtime folder, temporary folder), held for the loader's whole run
// as an abstract Unix socket. Such names are per network namespace: a loader in a namespace
// of its own (containers, the test bed) has a guard of its own, as it has remote-control
// ports of its own.
#include <sys/types.h>

#include <memory>
#include <string>

class wxEventLoopSource;

namespace kolbix {

// The prefix and the effective uid: a login name can be missing or shared by two uids; the
// uid is what the kernel reports for whoever holds the name.
std::string instanceGuardName(uid_t uid);

class InstanceGuard {
  public:
    explicit InstanceGuard(std::string name);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // False only when a loader of this same user holds the name. A name another user took
    // first, or a guard that cannot be had, lets this loader run without one: another user must
    // never keep this one from running, and two loaders are better than none.
    bool take();

  private:
    class Handler;

    std::string name_;
    int listener_ = -1;
    std::unique_ptr<Handler> handler_;
    wxEventLoopSource* source_ = nullptr;
};

}  // namespace kolbix
