#include "app/devices.h"

#include "transport/system_device_provider.h"

namespace vq {

std::unique_ptr<DeviceProvider> make_device_provider(Clock& clock, bool /*demo*/) {
    return std::make_unique<SystemDeviceProvider>(SystemDevicePaths{}, clock);
}

}  // namespace vq
