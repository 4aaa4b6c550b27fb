#pragma once
// A sysfs tree in a temporary directory, with just the files and links the device layer reads.
#include <cstdint>
#include <string>

namespace kolbix::platform::testing {

class FakeSysfs {
  public:
    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    const std::string& root() const { return root_; }

    // A USB device directory "devices/.../<name>" with idVendor, idProduct and bcdDevice.
    std::string addUsbDevice(const std::string& parent, const std::string& name, uint16_t vendor,
                             uint16_t product, uint16_t release);
    std::string addDirectory(const std::string& parent, const std::string& name);
    void writeFile(const std::string& path, const std::string& content);
    // <root>/class/<cls>/<name> pointing at device, and <device>/device pointing at parent.
    void addClassLink(const std::string& cls, const std::string& name, const std::string& device);
    void linkDevice(const std::string& classDevice, const std::string& parent);

  private:
    std::string root_;
};

}  // namespace kolbix::platform::testing
