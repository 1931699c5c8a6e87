#pragma once
// Wires the routes to the handlers of the session, transport and OBD layers.
#include "app/api_router.h"
#include "base/clock.h"
#include "transport/device_provider.h"

namespace vq {

ApiHandlers make_api_handlers(Clock& clock, DeviceProvider& devices);

}  // namespace vq
