#include "transport/bluetooth_wording.h"

namespace vq {

namespace bluetooth_wording {

const std::string_view DEVICES_UNAVAILABLE = "System paired Bluetooth devices are unavailable: ";
const std::string_view SERVICES_UNAVAILABLE = "System Bluetooth services are unavailable: ";
const std::string_view PAIR_HINT = "Pair it in the system Bluetooth settings and try again.";
const std::string_view NO_ENDPOINT =
    "The system did not create a Serial Port Profile endpoint for paired device '";

}  // namespace bluetooth_wording

// The bound rfcomm ttys are the endpoints (bluez_registry.h).
const std::string_view BLUETOOTH_SERIAL_PORT_PREFIX = "/dev/rfcomm";

}  // namespace vq
