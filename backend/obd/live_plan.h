#pragma once
// The Mode 01 supported-PID scan that finds which ECUs answer and which PIDs
// each reports, once per session, on the first live poll.
//
// The range PIDs 00, 20, ..., E0 are asked in turn while some ECU reports
// the next range PID as supported. Failures:
//   the exchange's failure text of "0100" (nothing is kept then)
// A later range that fails ends the scan with a "[pid-discovery]" log line
// and keeps what was found.
#include <string_view>

#include "base/result.h"
#include "session/vehicle_session.h"

namespace vq {

[[nodiscard]] Result<LivePlan> discover_live_plan(VehicleSession& session);

// Whether a PID code is a live value rather than a support bitmap, the
// monitor status or the freeze-frame DTC (at least "0104").
bool is_live_pid_code(std::string_view code);

}  // namespace vq
