#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/hotplug.h"

namespace kolbix::platform {

namespace {

// udevd announces devices after it has applied their rules (so their permissions are final);
// without udevd (containers, small VMs) only the kernel's own announcements arrive.
const char* eventSource() {
    return ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
}

}  // namespace

struct HotplugMonitor::Source {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
};

HotplugMonitor::~HotplugMonitor() {
    close();
}

bool HotplugMonitor::open() {
    close();
    auto* source = new Source;
    errno = 0;
    source->context = udev_new();
    if (source->context != nullptr) {
        source->monitor = udev_monitor_new_from_netlink(source->context, eventSource());
    }
    // libudev gives a negative errno, or sets errno where it returns null.
    int result = -errno;
    if (source->monitor != nullptr) {
        result =
            udev_monitor_filter_add_match_subsystem_devtype(source->monitor, "hidraw", nullptr);
        if (result >= 0)
            result = udev_monitor_enable_receiving(source->monitor);
    }
    if (source->monitor == nullptr || result < 0) {
        openErrno_ = -result;
        if (source->monitor != nullptr) {
            udev_monitor_unref(source->monitor);
        }
        if (source->context != nullptr) {
            udev_unref(source->context);
        }
        delete source;
        return false;
    }
    source_ = source;
    return true;
}

std::string HotplugMonitor::openError() const {
    return openErrno_ != 0 ? std::strerror(openErrno_) : "no udev context";
}

int HotplugMonitor::fd() const {
    return source_ != nullptr ? udev_monitor_get_fd(source_->monitor) : -1;
}

bool HotplugMonitor::nextEvent(HotplugEvent* event) {
    if (source_ == nullptr) {
        return false;
    }
    // The monitor's socket is non-blocking: a null device means nothing waits.
    while (udev_device* device = udev_monitor_receive_device(source_->monitor)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        const bool added = action != nullptr && std::strcmp(action, "add") == 0;
        const bool removed = action != nullptr && std::strcmp(action, "remove") == 0;
        if (added || removed) {
            event->added = added;
            event->nodePath = node != nullptr ? node : "";
            udev_device_unref(device);
            return true;
        }
        udev_device_unref(device);
    }
    return false;
}

void HotplugMonitor::close() {
    if (source_ == nullptr) {
        return;
    }
    udev_monitor_unref(source_->monitor);
    udev_unref(source_->context);
    delete source_;
    source_ = nullptr;
}

}  // namespace kolbix::platform
