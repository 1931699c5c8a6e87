#pragma once
// The JSON documents of the answers, made from what the session and the OBD
// services return. Every object lists its members in ascending name order
// (base/json.h), so the order they are set in here does not matter.
#include "base/json.h"
#include "obd/live_data.h"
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

// The `obd` block of a classic live snapshot.
Json to_json(const ObdSummary& obd);

// GET /api/live.
Json live_answer(const LiveSnapshot& snapshot);
// GET /api/live/next.
Json live_next_answer(const LiveNext& next);
// GET /api/session: the new session, the services, the catalogs, the
// connection it used and an empty first live snapshot.
Json connect_answer(const ConnectionProfile& profile, const ConnectedAttempt& attempt,
                    const VehicleSession& session);

}  // namespace vq
