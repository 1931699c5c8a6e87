#include "obd/diagnostics.h"

#include <array>
#include <algorithm>
#include <map>
#include <set>

#include "adapter/j1979.h"
#include "base/timestamp.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/freeze_frames.h"
#include "obd/live_data.h"
#include "obd/live_requests.h"
#include "obd/monitor_status.h"
#include "obd/trouble_codes.h"
#include "obd/uds_freeze_frames.h"
#include "obd/uds_trouble_codes.h"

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
void add_monitor_statuses(const VehicleSession& session, const AdapterResponse& response,
                          MonitorMap& monitors) {
    for (const auto& answer : live_answers(session, response, MONITOR_STATUS_PID)) {
        auto data = live_pid_data(session.application, answer.message, MONITOR_STATUS_PID);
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
        auto response = request_vehicle(
            session.link, live_request(session.application, {pid_code(MONITOR_STATUS_PID)}),
            MONITOR_STATUS_TIMEOUT);
        if (!response)
            return fail(response.error().prefixed(
                session.application == ObdApplication::on_uds
                    ? "Monitor-status query (22 F401) failed: "
                    : "Mode 01 monitor-status query failed: "));
        add_monitor_statuses(session, *response, monitors);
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

// Each ECU's codes of the three kinds.
struct EcuCodes {
    std::vector<TroubleCode> confirmed;
    std::vector<TroubleCode> pending;
    std::vector<TroubleCode> permanent;
    bool truncated = false;  // a record list that was cut short
};
using CodeTable = std::map<std::string, EcuCodes>;

Result<CodeTable> read_classic_codes(VehicleSession& session,
                                     const std::set<std::string>& responders) {
    CodeTable table;
    constexpr std::array<std::vector<TroubleCode> EcuCodes::*, CODE_SERVICES.size()> FIELDS{
        &EcuCodes::confirmed, &EcuCodes::pending, &EcuCodes::permanent};
    for (std::size_t i = 0; i < CODE_SERVICES.size(); ++i) {
        auto read = read_codes(session, CODE_SERVICES[i], responders);
        if (!read) return std::unexpected(read.error());
        for (const auto& [address, codes] : *read)
            table[address].*FIELDS[i] = plain_trouble_codes(codes);
    }
    return table;
}

// One ReadDTCInformation sub-function, asked again like the classic services.
Result<std::map<std::string, DtcRecordList>> read_records(VehicleSession& session,
                                                          std::uint8_t subfunction,
                                                          const std::set<std::string>& expected,
                                                          std::string_view failure_prefix) {
    std::map<std::string, DtcRecordList> lists;
    for (int attempt = 0; attempt <= TRANSIENT_RETRIES; ++attempt) {
        auto read = read_dtc_record_answer(session, subfunction);
        if (!read) return fail(read.error().prefixed(std::string(failure_prefix)));
        for (auto& [address, list] : read->lists) lists.try_emplace(address, std::move(list));
        if (!read->transient_fault && answered_by_all(lists, expected)) break;
    }
    return lists;
}

// OBD on UDS: the confirmed and pending codes come in one answer, told apart
// by their status; the permanent ones in another.
Result<CodeTable> read_uds_codes(VehicleSession& session, const std::set<std::string>& responders) {
    auto by_mask = read_records(session, j1979::UDS_DTCS_BY_MASK_RECORD, responders,
                                "DTC query (19 42) failed: ");
    if (!by_mask) return std::unexpected(by_mask.error());
    auto permanent =
        read_records(session, j1979::UDS_DTCS_PERMANENT, {}, "Permanent DTC query (19 55) failed: ");
    if (!permanent) return std::unexpected(permanent.error());
    CodeTable table;
    for (const auto& [address, list] : *by_mask) {
        EcuCodes& codes = table[address];
        codes.confirmed = codes_of_kind(list, CodeKind::confirmed);
        codes.pending = codes_of_kind(list, CodeKind::pending);
        codes.truncated = list.truncated;
    }
    for (const auto& [address, list] : *permanent) {
        table[address].permanent = codes_of_kind(list, CodeKind::permanent);
        table[address].truncated = table[address].truncated || list.truncated;
    }
    return table;
}

bool any_confirmed(const CodeTable& table) {
    return std::ranges::any_of(table, [](const auto& ecu) { return !ecu.second.confirmed.empty(); });
}

// Frames are stored with confirmed codes: without one there is none to ask
// for. OBD on UDS keeps them as DTC snapshots.
std::map<std::string, FreezeFrame> freeze_frames_for(VehicleSession& session,
                                                     const CatalogSnapshot& catalog,
                                                     const CodeTable& codes) {
    if (!any_confirmed(codes)) {
        session.freeze_frames.clear();
        return {};
    }
    if (session.application == ObdApplication::on_uds)
        return read_uds_freeze_frames(session, catalog);
    return read_freeze_frames(session, catalog);
}

}  // namespace

Result<std::vector<EcuDiagnostics>> read_diagnostics(VehicleSession& session,
                                                     const CatalogSnapshot& catalog) {
    auto monitors = read_monitor_status(session);
    if (!monitors) return std::unexpected(monitors.error());

    std::set<std::string> responders;
    for (const auto& [address, status] : *monitors) responders.insert(address);
    auto codes = session.application == ObdApplication::on_uds
                     ? read_uds_codes(session, responders)
                     : read_classic_codes(session, responders);
    if (!codes) return std::unexpected(codes.error());
    if (monitors->empty())
        return fail(FailureKind::device, "No ECU-addressed diagnostic responses were returned.");
    auto frames = freeze_frames_for(session, catalog, *codes);

    std::vector<EcuDiagnostics> ecus;
    for (auto& [address, status] : *monitors) {
        EcuCodes& found = (*codes)[address];
        EcuDiagnostics ecu{address,
                           ecu_name_of(session.ecu_identities, address),
                           std::move(status),
                           std::move(found.confirmed),
                           std::move(found.pending),
                           std::move(found.permanent),
                           {}};
        if (auto frame = frames.find(address); frame != frames.end())
            ecu.freeze_frame = std::move(frame->second);
        // The status counts the confirmed codes; a read that gave fewer, or a
        // record list cut short, is no clean bill of health.
        ecu.codes_incomplete =
            found.truncated || std::size_t(ecu.monitors.dtc_count) > ecu.confirmed.size();
        ecus.push_back(std::move(ecu));
    }
    return ecus;
}

}  // namespace vq
