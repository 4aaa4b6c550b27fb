/*
 * Wires the report writer to the HID table, which its lambda holds by reference.
 */
#include "gateway/gateway_state.h"

namespace kolbix {

GatewayState::GatewayState(platform::HidOps& hidOps)
    : hid(hidOps),
      writer(OUTPUT_REPORT_WAIT_LIMIT, [&hidOps](int fd, const uint8_t* report, size_t length) {
          return hidOps.write(fd, report, length);
      }) {}

}  // namespace kolbix
