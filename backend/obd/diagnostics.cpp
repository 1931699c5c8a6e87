#include "obd/diagnostics.h"

#include <array>
#include <algorithm>
#include <map>
#include <set>

#include "adapter/j1979.h"
#include "base/timestamp.h"
#include "obd/answer_reading.h"
#include "obd/freeze_frames.h"
#include "obd/counted_request.h"
#include "obd/live_data.h"
#include "obd/monitor_status.h"
#include "obd/trouble_codes.h"

namespace vq {
namespace {

constexpr Millis MONITOR_STATUS_TIMEOUT{3000};
constexpr std::uint8_t MONITOR_STATUS_PID = j1979::PID_MONITOR_STATUS;
constexpr std::size_t MONITOR_STATUS_BYTES = 4;
// How often a spoiled read is asked again: at most three requests in all.
constexpr int TRANSIENT_RETRIES = 2;

struct CodeService {
    std::string_view service;
    std::uint8_t response_byte;
    std::string_view failure_prefix;
    // Every ECU that reports its status answers it (with "no codes" if need
    // be); an ECU may well not know the pending or permanent services.
    bool answered_by_every_ecu;
};

constexpr std::array<CodeService, 3> CODE_SERVICES{{
    {"03", j1979::CONFIRMED_DTCS_RESPONSE, "Confirmed DTC query (Mode 03) failed: ", true},
    {"07", j1979::PENDING_DTCS_RESPONSE, "Pending DTC query (Mode 07) failed: ", false},
    {"0A", j1979::PERMANENT_DTCS_RESPONSE, "Permanent DTC query (Mode 0A) failed: ", false},
}};

using MonitorMap = std::map<std::string, MonitorStatus>;

// The ECUs known to answer Mode 01: those of the live plan, when there is one.
std::set<std::string> known_responders(const VehicleSession& session) {
    std::set<std::string> known;
    if (session.live_plan)
        for (const auto& [address, codes] : session.live_plan->ecus) known.insert(address);
    return known;
}

// Adds the statuses of ECUs not yet in `monitors`: an ECU's first readable
// answer stands.
void add_monitor_statuses(const AdapterResponse& response, ControlBytes control,
                          MonitorMap& monitors) {
    for (const auto& answer : mode01_answers(response, MONITOR_STATUS_PID, control)) {
        auto data = pid_data(answer.message, MONITOR_STATUS_PID);
        // A short answer is no status: zeros in its place would read as
        // "MIL off, no codes".
        if (!data || !answer.address || data->size() < MONITOR_STATUS_BYTES) continue;
        monitors.try_emplace(*answer.address, evaluate_monitor_status((*data)[0], (*data)[1],
                                                                      (*data)[2], (*data)[3]));
    }
}

template <class Map>
bool answered_by_all(const Map& answers, const std::set<std::string>& expected) {
    return std::ranges::all_of(expected,
                               [&](const std::string& address) { return answers.contains(address); });
}

// One glitch is no answer: a read spoiled by a fault line, or one that some
// ECU known to answer missed, is asked again (a bounded number of times).
Result<MonitorMap> read_monitor_status(VehicleSession& session) {
    address_every_ecu(session);
    const std::set<std::string> expected = known_responders(session);
    MonitorMap monitors;
    for (int attempt = 0; attempt <= TRANSIENT_RETRIES; ++attempt) {
        auto response = request_vehicle(session.link, "0101", MONITOR_STATUS_TIMEOUT);
        if (!response)
            return fail(response.error().prefixed("Mode 01 monitor-status query failed: "));
        add_monitor_statuses(*response, control_bytes_of(session.link), monitors);
        if (!response->transient_fault && !monitors.empty() && answered_by_all(monitors, expected))
            break;
    }
    return monitors;
}

// Codes per ECU, asked again while a fault line spoiled the read or (for the
// confirmed codes) an ECU that reported its status is missing. An ECU's
// first answer stands.
Result<DtcMap> read_codes(VehicleSession& session, const CodeService& service,
                          const std::set<std::string>& responders) {
    const std::set<std::string> expected =
        service.answered_by_every_ecu ? responders : std::set<std::string>{};
    DtcMap codes;
    for (int attempt = 0; attempt <= TRANSIENT_RETRIES; ++attempt) {
        auto read = read_dtc_answer(session, service.service, service.response_byte);
        if (!read) return fail(read.error().prefixed(service.failure_prefix));
        for (auto& [address, list] : read->codes) codes.try_emplace(address, std::move(list));
        if (!read->transient_fault && answered_by_all(codes, expected)) break;
    }
    return codes;
}

std::vector<std::string> codes_of(const DtcMap& map, const std::string& address) {
    auto found = map.find(address);
    return found == map.end() ? std::vector<std::string>{} : found->second;
}

bool any_code(const DtcMap& map) {
    for (const auto& [address, codes] : map)
        if (!codes.empty()) return true;
    return false;
}

// Frames are stored with confirmed codes: without one there is none to ask for.
std::map<std::string, FreezeFrame> freeze_frames_for(VehicleSession& session,
                                                     const CatalogSnapshot& catalog,
                                                     const DtcMap& confirmed) {
    if (!any_code(confirmed)) {
        session.freeze_frames.clear();
        return {};
    }
    return read_freeze_frames(session, catalog);
}

}  // namespace

Result<std::vector<EcuDiagnostics>> read_diagnostics(VehicleSession& session,
                                                     const CatalogSnapshot& catalog) {
    auto monitors = read_monitor_status(session);
    if (!monitors) return std::unexpected(monitors.error());

    std::set<std::string> responders;
    for (const auto& [address, status] : *monitors) responders.insert(address);
    std::array<DtcMap, CODE_SERVICES.size()> codes;
    for (std::size_t i = 0; i < CODE_SERVICES.size(); ++i) {
        auto read = read_codes(session, CODE_SERVICES[i], responders);
        if (!read) return std::unexpected(read.error());
        codes[i] = std::move(*read);
    }
    if (monitors->empty())
        return fail(FailureKind::device, "No ECU-addressed diagnostic responses were returned.");
    auto frames = freeze_frames_for(session, catalog, codes[0]);

    std::vector<EcuDiagnostics> ecus;
    for (auto& [address, status] : *monitors) {
        EcuDiagnostics ecu{address,
                           ecu_name_of(session.ecu_identities, address),
                           std::move(status),
                           codes_of(codes[0], address),
                           codes_of(codes[1], address),
                           codes_of(codes[2], address),
                           {}};
        if (auto frame = frames.find(address); frame != frames.end())
            ecu.freeze_frame = std::move(frame->second);
        // The status counts the confirmed codes; a read that gave fewer is
        // no clean bill of health.
        ecu.codes_incomplete = std::size_t(ecu.monitors.dtc_count) > ecu.confirmed.size();
        ecus.push_back(std::move(ecu));
    }
    return ecus;
}

}  // namespace vq
