#pragma once
// The JSON documents of the answers, made from what the session and the OBD
// services return. Every object lists its members in ascending name order
// (base/json.h), so the order they are set in here does not matter.
#include <span>
#include <string>
#include <vector>

#include "base/json.h"
#include "obd/diagnostics.h"
#include "obd/live_data.h"
#include "obd/monitor_status.h"
#include "obd/trouble_codes.h"
#include "session/connect.h"
#include "session/pid_row.h"
#include "session/vehicle_session.h"
#include "transport/connection_profile.h"

namespace vq {

Json to_json(const PidValue& value);
// {display, id, [missing], name, raw, rawLines, unit, value}
Json to_json(const PidRow& row);
// The seven texts as the page receives them (vin, protocol, calibrationId, ...).
Json to_json(const VehicleInfo& info);
// {acronym, display, name}
Json to_json(const EcuName& name);
// [{address, calibrationIds, cvns, [ecuName]}] in address order.
Json identities_json(const EcuIdentities& identities);
// {code, description, [failureType, failureTypeText], values: [{display, id,
// name, unit, value}]}
Json to_json(const FreezeFrame& frame);

// The `obd` block of a classic live snapshot.
Json to_json(const ObdSummary& obd);

// GET /api/live.
Json live_answer(const LiveSnapshot& snapshot);
// GET /api/live/next, as compact text written straight from the values: byte
// for byte what to_compact_text prints for the document of the same members
// (adapter, ecus, pids, queryPid, timestamp; rows as to_json(PidRow)).
std::string live_next_text(const LiveNext& next);
// GET /api/session: the new session, the services, the catalogs, the
// connection it used and an empty first live snapshot.
Json connect_answer(const ConnectionProfile& profile, const ConnectedAttempt& attempt,
                    const VehicleSession& session);

// {dtcCount, ignitionType, mil, monitorDetails, readinessAchieved,
//  readinessPercent, readinessSupported}
Json to_json(const MonitorStatus& status);
// The seven display rows of the diagnostics pane per ECU: MIL, stored-code
// count, readiness, monitor type, and the confirmed, pending and permanent
// code lists.
// A code with a failure type shows as "P0301-1C".
Json diagnostic_values(const MonitorStatus& status, const std::vector<TroubleCode>& confirmed,
                       const std::vector<TroubleCode>& pending,
                       const std::vector<TroubleCode>& permanent);
// [{code, description}] of trouble codes, in their order; a code with a
// failure type (OBD on UDS) adds failureType ("1C") and failureTypeText.
Json trouble_codes_json(std::span<const TroubleCode> codes);
Json trouble_codes_json(std::span<const std::string> codes);
// GET /api/diagnostics.
Json diagnostics_answer(const std::vector<EcuDiagnostics>& ecus);
// POST /api/dtcs/clear: {acknowledged, message, ok, refused}.
Json clear_answer(const ClearOutcome& outcome);
// POST /api/session/disconnect.
Json disconnect_answer(bool had_session);

}  // namespace vq
