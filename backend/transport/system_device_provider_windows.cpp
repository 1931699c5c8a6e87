// The machine's own devices on Windows: SetupAPI's COM ports, the paired
// Bluetooth devices in the registry's Bluetooth enumerator, and Winsock.
// The Linux paths of SystemDevicePaths mean nothing here.
#include "transport/serial_port.h"
#include "transport/serial_port_list.h"
#include "transport/system_device_provider.h"
#include "transport/windows_registry.h"

namespace vq {

Result<std::vector<SerialPortInfo>> SystemDeviceProvider::list_serial_ports() {
    return list_setupapi_serial_ports();
}

Result<std::unique_ptr<ByteStream>> SystemDeviceProvider::open_serial(const std::string& name,
                                                                      std::uint32_t baud) {
    return open_serial_port(name, baud, clock_);
}

Result<std::unique_ptr<RegistryKey>> SystemDeviceProvider::open_bluetooth_enumerator() {
    return open_local_machine_key(BLUETOOTH_ENUMERATOR_KEY);
}

Result<std::unique_ptr<ByteStream>> SystemDeviceProvider::open_tcp(const std::string& target) {
    return open_tcp_stream(target, TcpTimeouts{}, clock_);
}

}  // namespace vq
