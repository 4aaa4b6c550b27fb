#pragma once
// One USB gadget in configfs: its identity, its functions and its binding to a UDC.
#include <cstdint>
#include <string>

namespace kolbix::sim {

struct GadgetIdentity {
    uint16_t vendor = 0x16C0;
    uint16_t product = 0;
    uint16_t release = 0x0100;  // bcdDevice
    std::string manufacturer;
    std::string productName;
    std::string serial;
};

class ConfigfsGadget {
  public:
    // Creates /sys/kernel/config/usb_gadget/<name> with one configuration; a leftover of the
    // same name (from a run that was killed) is removed first.
    bool create(const std::string& name, const GadgetIdentity& identity);
    bool addFunctionFs(const std::string& instance);
    bool addMassStorage(const std::string& instance, const std::string& backingFile);
    // Changing ids needs the gadget unbound.
    bool setProduct(uint16_t product);
    bool setRelease(uint16_t release);
    bool bind(const std::string& udc);
    bool unbind();
    bool bound() const { return bound_; }
    // The backing file of the first mass-storage LUN ("" once the host ejected the medium).
    std::string lunFile() const;
    bool setLunFile(const std::string& path);
    void destroy();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string massStorage_;
    bool bound_ = false;
};

// Removes a gadget directory tree the way configfs requires (links, then leaves upwards).
void removeGadgetTree(const std::string& path);

}  // namespace kolbix::sim
