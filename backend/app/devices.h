#pragma once
#include <memory>

#include "base/clock.h"
#include "transport/device_provider.h"

namespace vq {

// The machine's devices, plus the simulated ones in demo mode.
std::unique_ptr<DeviceProvider> make_device_provider(Clock& clock, bool demo);

}  // namespace vq
