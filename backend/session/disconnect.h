#pragma once
#include <optional>

#include "base/json.h"
#include "session/vehicle_session.h"

namespace vq {

// Empties the session slot, closing the link at once (nothing is sent to the
// adapter first), logs the disconnect and answers
// {"connected":false,"hadSession":<bool>,"ok":true}. Never fails.
Json disconnect_session(std::optional<VehicleSession>& slot);

}  // namespace vq
