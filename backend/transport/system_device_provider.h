#pragma once
// The machine's own devices. On Linux (system_device_provider.cpp): serial
// ports from sysfs, the paired Bluetooth devices from BlueZ's storage and
// the bound rfcomm endpoints, and real TCP connections; the paths are
// settable so that tests can point the provider at a fake tree. On Windows
// (system_device_provider_windows.cpp): SetupAPI's COM ports, the registry's
// Bluetooth enumerator and Winsock; the paths are not used.
#include "base/clock.h"
#include "transport/bluez_registry.h"
#include "transport/device_provider.h"
#include "transport/tcp_stream.h"

namespace vq {

struct SystemDevicePaths {
    std::filesystem::path sysfs_root = "/sys";
    BluezPaths bluez;
};

class SystemDeviceProvider final : public DeviceProvider {
public:
    explicit SystemDeviceProvider(SystemDevicePaths paths = {}, Clock& clock = real_clock())
        : paths_(std::move(paths)), clock_(clock) {}

    Result<std::vector<SerialPortInfo>> list_serial_ports() override;
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                    std::uint32_t baud) override;
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override;
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) override;

private:
    SystemDevicePaths paths_;
    Clock& clock_;
};

}  // namespace vq
