#pragma once
// Which serial ports belong to a running board, from what the system records of them.
#include <cstdint>
#include <vector>

#include "platform/serial_ports.h"
#include "platform/windows/port_records.h"

namespace kolbix::platform {

// A port belongs to the board when one of its device's hardware ids begins with
// "USB\Vid_vvvv&Pid_pppp" for the vendor id and one of the product ids (case aside), and its
// "PortName" is COM1..COM999; the ports come in the class's list order.
//
// Where the Ports class is empty (Wine lists no device there), the names come from SERIALCOMM
// instead, whose entries say nothing of the USB device behind a port. They are taken only when
// a board's device of those ids is present, each as that device's (the first one's when there
// are several), highest number first: the system numbers the ports it finds on USB after the
// ones built into the machine.
std::vector<SerialPortInfo> searchSerialPorts(PortRecords& records, uint16_t vendorId,
                                              const std::vector<uint16_t>& productIds);

// "COM5" → 5; 0 for anything that is not COM followed by a number from 1 to 999.
unsigned comPortNumber(const std::string& name);

}  // namespace kolbix::platform
