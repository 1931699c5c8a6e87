#pragma once
// GET /api/diagnostics: per ECU the MIL, the monitor readiness (one Mode 01
// PID 01 request), the confirmed, pending and permanent codes (Modes 03,
// 07, 0A) and, when some ECU has a confirmed code, the freeze frames
// (Mode 02, obd/freeze_frames.h; they never fail the read).
//
// An OBD-on-UDS vehicle is asked the same with its own requests: the status
// as identifier F401 (the bytes of PID 01), the confirmed and pending codes
// in one ReadDTCInformation 19 42 answer, the permanent ones with 19 55
// (uds_trouble_codes.h); its codes carry their failure types, a record list
// cut short marks the codes incomplete, and its freeze frames are DTC
// snapshots (uds_freeze_frames.h).
//
// A read spoiled by a fault line (framing.h), or one that an ECU known to
// answer missed, is asked again, at most TRANSIENT_RETRIES times; an ECU's
// first readable answer stands, so one bad read never drops it. ECUs known
// to answer: for the status those of the live plan, for the confirmed codes
// those that reported their status (the pending and permanent services are
// asked again on fault lines only: not every ECU knows them).
//
// Failures (nothing is cached; the watchdog instant is never reset here):
//   "Mode 01 monitor-status query failed: <exchange failure>"
//   "Monitor-status query (22 F401) failed: <exchange failure>"   (UDS)
//   "DTC query (19 42) failed: <cause>", "Permanent DTC query (19 55) failed: <cause>"   (UDS)
//   "Confirmed DTC query (Mode 03) failed: <cause>"
//   "Pending DTC query (Mode 07) failed: <cause>"
//   "Permanent DTC query (Mode 0A) failed: <cause>"
//   "No ECU-addressed diagnostic responses were returned."
#include <string>
#include <vector>

#include "base/result.h"
#include <optional>

#include "obd/catalog_snapshot.h"
#include "obd/monitor_status.h"
#include "obd/trouble_code.h"
#include "session/vehicle_session.h"

namespace vq {

// One ECU that reported its monitor status, with its codes (ascending).
struct EcuDiagnostics {
    std::string address;
    std::optional<EcuName> name;  // as the ECU told it at connect
    MonitorStatus monitors;
    std::vector<TroubleCode> confirmed;
    std::vector<TroubleCode> pending;
    std::vector<TroubleCode> permanent;
    std::optional<FreezeFrame> freeze_frame;
    // The status announces more confirmed codes than the reads gave.
    bool codes_incomplete = false;
};

// In ascending order of address.
[[nodiscard]] Result<std::vector<EcuDiagnostics>> read_diagnostics(VehicleSession& session,
                                                                const CatalogSnapshot& catalog);

}  // namespace vq
