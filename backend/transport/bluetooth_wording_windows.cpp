#include "transport/bluetooth_wording.h"

namespace vq {

namespace bluetooth_wording {

const std::string_view DEVICES_UNAVAILABLE = "Windows paired Bluetooth devices are unavailable: ";
const std::string_view SERVICES_UNAVAILABLE = "Windows Bluetooth services are unavailable: ";
const std::string_view PAIR_HINT = "Pair it in Windows Settings and try again.";
const std::string_view NO_ENDPOINT =
    "Windows did not create a Serial Port Profile endpoint for paired device '";

}  // namespace bluetooth_wording

// Windows gives every Serial Port Profile endpoint a COM port.
const std::string_view BLUETOOTH_SERIAL_PORT_PREFIX = "COM";

}  // namespace vq
