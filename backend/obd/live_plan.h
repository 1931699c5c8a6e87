#pragma once
// The Mode 01 supported-PID scan that finds which ECUs answer and which PIDs
// each reports, once per session, on the first live poll.
//
// The range PIDs 00, 20, ..., E0 are asked in turn while some ECU reports
// the next range PID as supported; every code an ECU reports is a live query
// candidate, range codes and the monitor status included. Failures:
//   the exchange's failure text of "0100" (nothing is kept then)
// A later range that fails ends the scan with a "[pid-discovery]" log line
// and keeps what was found.
#include "base/result.h"
#include "session/vehicle_session.h"

namespace vq {

[[nodiscard]] Result<LivePlan> discover_live_plan(VehicleSession& session);

}  // namespace vq
