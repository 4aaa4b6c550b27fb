#pragma once
// Hot-plug notifications of HID devices as a source of the GUI event loop: when a device
// arrives, the callback runs on the GUI thread, so a board entering its bootloader is found
// within milliseconds instead of at the next poll tick.
#include <functional>
#include <memory>

#include "platform/hotplug.h"

class wxEventLoopSource;

namespace kolbix {

class HotplugSource {
  public:
    explicit HotplugSource(std::function<void()> onArrival);
    ~HotplugSource();
    HotplugSource(const HotplugSource&) = delete;
    HotplugSource& operator=(const HotplugSource&) = delete;

    // False when no notification source could be had; polling alone then finds the boards.
    bool start();

  private:
    class Handler;
    void drain();

    std::function<void()> onArrival_;
    platform::HotplugMonitor monitor_;
    std::unique_ptr<Handler> handler_;
    wxEventLoopSource* source_ = nullptr;
};

}  // namespace kolbix
