/*
 * Passes each device request on to the Linux code that serves it. The listings read from the paths
 * given at construction, and both kinds of stream get the provider's one clock.
 */
#include "transport/system_device_provider.h"

#include "transport/serial_port.h"
#include "transport/serial_port_list.h"

namespace vq {

Result<std::vector<SerialPortInfo>> SystemDeviceProvider::list_serial_ports() {
    return list_sysfs_serial_ports(paths_.sysfs_root);
}

Result<std::unique_ptr<ByteStream>> SystemDeviceProvider::open_serial(const std::string& name,
                                                                      std::uint32_t baud) {
    return open_serial_port(name, baud, clock_);
}

Result<std::unique_ptr<RegistryKey>> SystemDeviceProvider::open_bluetooth_enumerator() {
    auto enumerator = read_bluez_registry(paths_.bluez);
    if (!enumerator) return std::unexpected(enumerator.error());
    // The snapshot read from BlueZ's files moves into a key object of its own, which the caller
    // then owns.
    return std::unique_ptr<RegistryKey>(std::make_unique<MemoryRegistryKey>(*enumerator));
}

Result<std::unique_ptr<ByteStream>> SystemDeviceProvider::open_tcp(const std::string& target) {
    return open_tcp_stream(target, TcpTimeouts{}, clock_);
}

}  // namespace vq
