#pragma once
// GET /api/serial-ports: the machine's serial ports for the page's port
// picker, in the order the automatic choice would try them:
//   {ports: [{label, name}]}
// `name` is what to send as the connect's port, `label` says what the port
// is ("/dev/ttyUSB0 (USB: FT232R USB UART)"). A failed listing fails with
// "Serial port list failed: " and the system's text.
#include "base/json.h"
#include "base/result.h"
#include "transport/device_provider.h"

namespace vq {

[[nodiscard]] Result<Json> serial_ports_answer(DeviceProvider& devices);

}  // namespace vq
