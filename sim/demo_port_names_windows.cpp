// The simulated ports' names on Windows: COM ports, as the Bluetooth search
// wants its endpoints, yet no name a real port can have.
#include "sim/demo_device_provider.h"

namespace vq::sim {

const char* const DemoDeviceProvider::USB_PORT = "COM-SIM0";
const char* const DemoDeviceProvider::BLUETOOTH_ELM327_PORT = "COM-SIM1";
const char* const DemoDeviceProvider::BLUETOOTH_BRIDGE_PORT = "COM-SIM2";

}  // namespace vq::sim
