#pragma once
// A FunctionFS function: its descriptor blobs, its mount and the ep0 control channel.
#include <linux/usb/ch9.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::sim {

// A HID interface with an interrupt IN endpoint (ep1) and, when withOut, an interrupt OUT
// endpoint (ep2). Without the OUT endpoint the host sends output reports as SET_REPORT
// control transfers, which is how a bootloader takes its blocks.
std::vector<uint8_t> hidFunctionDescriptors(size_t reportDescriptorLength, bool withOut);

// A CDC-ACM pair of interfaces without the class-specific descriptors (FunctionFS refuses
// them): notification IN (ep1), bulk IN (ep2), bulk OUT (ep3). The host's cdc_acm driver
// binds it when told the ids with the no-union quirk.
std::vector<uint8_t> acmFunctionDescriptors();

std::vector<uint8_t> functionStrings(const std::string& interfaceName);

enum class Ep0EventType : uint8_t {
    Bind = 0,
    Unbind = 1,
    Enable = 2,
    Disable = 3,
    Setup = 4,
    Suspend = 5,
    Resume = 6
};

struct Ep0Event {
    Ep0EventType type;
    usb_ctrlrequest setup;  // valid for Setup; fields in host byte order
};

class FunctionFs {
  public:
    // Mounts the instance at mountPoint, opens ep0 and writes the descriptors and strings.
    bool start(const std::string& instance, const std::string& mountPoint,
               const std::vector<uint8_t>& descriptors, const std::vector<uint8_t>& strings);
    void stop();
    int ep0() const { return ep0_; }
    // Opens epN of the function; -1 on failure.
    int openEndpoint(int n) const;

    bool readEvent(Ep0Event* event) const;
    // Data stage of an OUT setup; completes the transfer.
    bool readData(uint8_t* buffer, size_t length) const;
    // Status stage of an OUT setup without data.
    bool acknowledge() const;
    bool reply(const uint8_t* data, size_t length) const;
    // Halts ep0 for the pending setup, whatever its direction.
    void stall(const usb_ctrlrequest& setup) const;

  private:
    std::string mountPoint_;
    int ep0_ = -1;
};

}  // namespace kolbix::sim
