#include "app/devices.h"

namespace vq {
namespace {

// Until the platform providers land: every device operation fails plainly.
class NoDeviceProvider final : public DeviceProvider {
public:
    Result<std::vector<SerialPortInfo>> list_serial_ports() override { return fail(WHY); }
    Result<std::unique_ptr<ByteStream>> open_serial(const std::string&, std::uint32_t) override {
        return fail(WHY);
    }
    Result<std::unique_ptr<RegistryKey>> open_bluetooth_enumerator() override { return fail(WHY); }
    Result<std::unique_ptr<ByteStream>> open_tcp(const std::string&) override { return fail(WHY); }

private:
    static constexpr const char* WHY = "device access is not available in this build yet";
};

}  // namespace

std::unique_ptr<DeviceProvider> make_device_provider(Clock&, bool) {
    return std::make_unique<NoDeviceProvider>();
}

}  // namespace vq
