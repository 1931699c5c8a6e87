#pragma once
#include <optional>

#include "session/vehicle_session.h"

namespace vq {

// Empties the session slot, closing the link at once (nothing is sent to the
// adapter first), and logs the disconnect. Tells whether there was a
// session. Never fails.
bool disconnect_session(std::optional<VehicleSession>& slot);

}  // namespace vq
