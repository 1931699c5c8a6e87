#pragma once
// The ECU response watchdog: a session whose vehicle gave no answer that the
// live reads accepted for 10 whole seconds is ended by the /api/live route.
#include "base/result.h"
#include "session/vehicle_session.h"

namespace vq {

// Called whenever a live read accepts an answer from the vehicle as valid.
void reset_response_watchdog(VehicleSession& session);

// Fails (FailureKind::ecu_silent, with the watchdog text) when 10 or more
// whole seconds have passed since the last valid response (9.9 s passes,
// 10.0 s fails).
[[nodiscard]] Status check_response_watchdog(const VehicleSession& session);

}  // namespace vq
