// The simulated ports' names where ports are /dev entries: the Bluetooth
// endpoints begin as the bound rfcomm ttys do.
#include "sim/demo_device_provider.h"

namespace vq::sim {

const char* const DemoDeviceProvider::USB_PORT = "/dev/ttyUSB-sim0";
const char* const DemoDeviceProvider::BLUETOOTH_ELM327_PORT = "/dev/rfcomm-sim0";
const char* const DemoDeviceProvider::BLUETOOTH_BRIDGE_PORT = "/dev/rfcomm-sim1";

}  // namespace vq::sim
