/*
 * Chooses the devices the program talks to. In demo mode each request for a port, stream or
 * registry key goes to the simulated provider, which is layered over the machine's own; otherwise
 * the system provider is returned directly. Callers see one DeviceProvider either way and own it.
 */
#include "app/devices.h"

#include "sim/demo_device_provider.h"
#include "transport/system_device_provider.h"

namespace vq {
namespace {

// Demo mode: the simulated devices in front of the machine's own.
class DemoDevices final : public DeviceProvider {
public:
    explicit DemoDevices(Clock& clock)
        : system_(SystemDevicePaths{}, clock), demo_(system_, clock) {}

    Result<std::vector<SerialPortInfo>> list_serial_ports() override {
        return demo_.list_serial_ports();
    }
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string& name,
                                                    std::uint32_t baud) override {
        return demo_.open_serial(name, baud);
    }
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override {
        return demo_.open_bluetooth_enumerator();
    }
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string& target) override {
        return demo_.open_tcp(target);
    }

private:
    // Must stay declared before demo_, which takes a reference to it: members are built in
    // declaration order and destroyed in reverse.
    SystemDeviceProvider system_;
    sim::DemoDeviceProvider demo_;
};

}  // namespace

std::unique_ptr<DeviceProvider> make_device_provider(Clock& clock, bool demo) {
    if (demo) return std::make_unique<DemoDevices>(clock);
    return std::make_unique<SystemDeviceProvider>(SystemDevicePaths{}, clock);
}

}  // namespace vq
