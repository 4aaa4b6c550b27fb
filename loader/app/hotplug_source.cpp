#include "loader/app/hotplug_source.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include "base/log.h"

namespace kolbix {

class HotplugSource::Handler : public wxEventLoopSourceHandler {
  public:
    explicit Handler(HotplugSource& owner) : owner_(owner) {}
    void OnReadWaiting() override { owner_.drain(); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override { owner_.drain(); }

  private:
    HotplugSource& owner_;
};

HotplugSource::HotplugSource(std::function<void()> onArrival) : onArrival_(std::move(onArrival)) {}

HotplugSource::~HotplugSource() {
    delete source_;  // removes it from the event loop
    monitor_.close();
}

bool HotplugSource::start() {
    if (!monitor_.open()) {
        logLine("hot-plug notifications unavailable (%s), finding boards by polling only",
                monitor_.openError().c_str());
        return false;
    }
    handler_ = std::make_unique<Handler>(*this);
    source_ = wxEventLoopBase::AddSourceForFD(monitor_.fd(), handler_.get(),
                                              wxEVENT_SOURCE_INPUT | wxEVENT_SOURCE_EXCEPTION);
    if (!source_) {
        logLine(
            "hot-plug notifications unavailable (the event loop took no descriptor), finding "
            "boards by polling only");
        monitor_.close();
        return false;
    }
    return true;
}

// Takes every waiting event, so the source does not fire again for the same ones, and runs the
// callback once however many devices arrived together.
void HotplugSource::drain() {
    bool arrived = false;
    platform::HotplugEvent event;
    while (monitor_.nextEvent(&event))
        arrived = arrived || event.added;
    if (!arrived)
        return;
    logLine("hot-plug: HID device arrived");
    if (onArrival_)
        onArrival_();
}

}  // namespace kolbix
