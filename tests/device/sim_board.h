#pragma once
// One board simulator (kolbix_sim) run by a device test inside the test VM: started with its
// own state folder, steered through its control socket, observed through its event log and
// the device nodes the kernel makes for it.
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/hotplug.h"

namespace kolbix::devicetest {

class SimBoard {
  public:
    SimBoard() = default;
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Starts "kolbix_sim --dir <fresh folder> --name <name> <args>" and waits until it is
    // ready. False (with the simulator's output in *error) when it does not come up.
    bool start(const std::string& name, const std::vector<std::string>& args, std::string* error);
    void stop();

    // One control command; the reply line ("ok ..." or "error ...").
    std::string control(const std::string& command) const;

    std::vector<std::string> events() const;
    // Lines of the event log containing every one of the texts.
    size_t countEvents(std::initializer_list<const char*> texts) const;
    bool waitForEvent(std::initializer_list<const char*> texts, int timeoutMs) const;

    // The device nodes of this board (found by its USB serial number), waited for up to
    // timeoutMs; "" when none appears.
    std::string waitForHidraw(int timeoutMs) const;
    std::string waitForTty(int timeoutMs) const;
    std::string waitForDisk(int timeoutMs) const;

    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    std::string serial_;
    pid_t pid_ = -1;
};

// Polls condition every 20 ms for up to timeoutMs.
bool waitUntil(int timeoutMs, const std::function<bool()>& condition);

bool nodeGone(const std::string& node);

// The node of the first hidraw arrival (added) or removal the monitor reports within
// timeoutMs; "" when none comes. Other events are passed over.
std::string waitForHotplug(platform::HotplugMonitor& monitor, bool added, int timeoutMs);

}  // namespace kolbix::devicetest
