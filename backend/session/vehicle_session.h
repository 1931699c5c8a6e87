#pragma once
// The open connection to a vehicle. It lives in BackendState from a
// successful connect until disconnect, the next successful connect or the
// response watchdog; dropping it closes the adapter link at once.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "session/ecu_identity.h"
#include "session/freeze_frame.h"
#include "session/pid_row.h"
#include "session/obd_application.h"
#include "transport/adapter_link.h"

namespace vq {

// Seven texts fixed at connect and never changed afterwards.
struct VehicleInfo {
    std::string vin;
    std::string protocol;
    std::string calibration_id = "Unavailable";
    std::string cvn = "Unavailable";
    std::string ecu_name = "ELM327";
    std::string fuel_type = "Unknown";
    std::string standard = "OBD-II";
};

// Which ECUs answer Mode 01 and which PIDs each supports; discovered once per
// session, on the first live poll.
struct LivePlan {
    // Live PID query candidates: every code some ECU reported, ascending.
    std::vector<std::string> candidates;
    // ECU address (7E8, 18DAF110) -> ascending supported PID codes.
    std::map<std::string, std::vector<std::string>> ecus;
};

// Whether an ECU answers several PIDs in one request: not yet known, it
// does, or it does not (then it is asked one PID at a time for the session).
enum class PidBatching { untried, works, off };

struct LiveCacheEntry {
    std::set<std::string> supported;
    // PID code -> last decoded row of this ECU.
    std::map<std::string, PidRow> rows;
    // PID code -> data bytes of the ECU's last single answer for it: how a
    // batched answer is split.
    std::map<std::string, std::size_t> data_lengths;
    PidBatching batching = PidBatching::untried;
    int silent_batches = 0;  // batched requests in a row that got no answer at all
};

// ECU address -> cached values.
using LiveCache = std::map<std::string, LiveCacheEntry>;

struct VehicleSession {
    AdapterLink link;
    ObdApplication application = ObdApplication::classic;
    // The transport's name as the connect answer gives it ("USB serial").
    std::string transport;
    std::optional<LivePlan> live_plan;
    LiveCache live_cache;
    // Last supply-voltage reading, volts.
    double adapter_voltage = 0.0;
    // When the vehicle last gave an answer the live reads accepted; starts as
    // the moment the link of the successful connect attempt was opened.
    MonoTime last_valid_response{};
    // Shared by both live routes to take their PID queries in turn.
    std::uint64_t live_cursor = 0;
    VehicleInfo info;
    // Each ECU's name, calibration IDs and CVNs, read at connect.
    EcuIdentities ecu_identities;
    // ECU address -> the freeze frame last read: a frame stays until its ECU
    // names another code, so a diagnostics poll costs one Mode 02 request.
    std::map<std::string, FreezeFrame> freeze_frames;
};

}  // namespace vq
