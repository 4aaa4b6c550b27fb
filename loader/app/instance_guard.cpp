#include "loader/app/instance_guard.h"

#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include "loader/core/loader_texts.h"
#include "platform/instance_socket.h"

namespace kolbix {

std::string instanceGuardName(uid_t uid) {
    return std::string(INSTANCE_NAME_PREFIX) + std::to_string(uid);
}

// Each later start connects to ask who holds the name; those connections are taken off the
// queue as they come, so the queue never fills and every later start gets its answer.
class InstanceGuard::Handler : public wxEventLoopSourceHandler {
  public:
    explicit Handler(int listener) : listener_(listener) {}
    void OnReadWaiting() override { platform::dropWaitingConnections(listener_); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

  private:
    int listener_;
};

InstanceGuard::InstanceGuard(std::string name) : name_(std::move(name)) {}

InstanceGuard::~InstanceGuard() {
    delete source_;  // removes it from the event loop
    if (listener_ >= 0)
        ::close(listener_);
}

bool InstanceGuard::take() {
    // A holder that has bound the name but not yet listened (a start at the same moment)
    // counts as unknown: one such race costs two loaders, never a loader kept from starting.
    platform::NameHolder holder = platform::holdAbstractName(name_, &listener_);
    if (holder == platform::NameHolder::SameUser)
        return false;
    if (holder == platform::NameHolder::Us) {
        handler_ = std::make_unique<Handler>(listener_);
        source_ = wxEventLoopBase::AddSourceForFD(listener_, handler_.get(), wxEVENT_SOURCE_INPUT);
    }
    return true;
}

}  // namespace kolbix
