#pragma once
// GET /api/session: tries port x protocol x baud combinations until one
// opens, initialises, finds the vehicle answering and yields a VIN, within a
// 35-second budget. The budget's end is a deadline that every exchange of an
// attempt respects (one read time-out aside), so the answer never comes much
// later. Success stores a new session in the slot (dropping the old one only
// then) and tells where it connected; failure leaves the slot untouched and
// fails under an envelope title, with diagnostics that list every attempt:
//   "ELM327 connection failed"   every combination failed
//   "ELM327 connection timeout"  the budget ran out before the list did
#include <atomic>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "session/vehicle_session.h"
#include "transport/adapter_catalog.h"
#include "transport/connection_profile.h"
#include "transport/device_provider.h"

namespace vq {

// The attempt that connected.
struct ConnectedAttempt {
    std::string port;
    ProtocolDescriptor protocol;
    std::string baud;
    std::string timestamp;  // when the connect finished
};

// Every link the connect opens, and the session's, notes its lines in
// `traffic` when one is given. Once `abandoned` turns true (the program is
// shutting down) the connect ends as if its budget had run out, within the
// exchange time-out of the attempt under way.
[[nodiscard]] Result<ConnectedAttempt> connect_session(
    const ConnectionProfile& profile, std::optional<VehicleSession>& slot, DeviceProvider& devices,
    Clock& clock, TrafficLog* traffic = nullptr, const std::atomic<bool>* abandoned = nullptr);

}  // namespace vq
