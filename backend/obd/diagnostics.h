#pragma once
// GET /api/diagnostics: per ECU the MIL, the monitor readiness (one Mode 01
// PID 01 request) and the confirmed, pending and permanent codes (Modes 03,
// 07, 0A).
//
// Failures (nothing is cached; the watchdog instant is never reset here):
//   "Mode 01 monitor-status query failed: <exchange failure>"
//   "Confirmed DTC query (Mode 03) failed: <cause>"
//   "Pending DTC query (Mode 07) failed: <cause>"
//   "Permanent DTC query (Mode 0A) failed: <cause>"
//   "No ECU-addressed diagnostic responses were returned."
#include "base/json.h"
#include "base/result.h"
#include "session/vehicle_session.h"

namespace vq {

[[nodiscard]] Result<Json> read_diagnostics(VehicleSession& session);

}  // namespace vq
