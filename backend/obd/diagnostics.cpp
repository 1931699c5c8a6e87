#include "obd/diagnostics.h"

#include <array>
#include <map>

#include "adapter/exchange.h"
#include "adapter/j1979.h"
#include "base/timestamp.h"
#include "obd/answer_reading.h"
#include "obd/freeze_frames.h"
#include "obd/live_data.h"
#include "obd/monitor_status.h"
#include "obd/trouble_codes.h"

namespace vq {
namespace {

constexpr Millis MONITOR_STATUS_TIMEOUT{3000};
constexpr std::uint8_t MONITOR_STATUS_PID = j1979::PID_MONITOR_STATUS;
constexpr std::size_t MONITOR_STATUS_BYTES = 4;

struct CodeService {
    std::string_view service;
    std::uint8_t response_byte;
    std::string_view failure_prefix;
};

constexpr std::array<CodeService, 3> CODE_SERVICES{{
    {"03", j1979::CONFIRMED_DTCS_RESPONSE, "Confirmed DTC query (Mode 03) failed: "},
    {"07", j1979::PENDING_DTCS_RESPONSE, "Pending DTC query (Mode 07) failed: "},
    {"0A", j1979::PERMANENT_DTCS_RESPONSE, "Permanent DTC query (Mode 0A) failed: "},
}};

using MonitorMap = std::map<std::string, MonitorStatus>;

Result<MonitorMap> read_monitor_status(VehicleSession& session) {
    address_every_ecu(session);
    auto response = exchange(session.link, "0101", MONITOR_STATUS_TIMEOUT);
    if (!response) return fail(response.error().prefixed("Mode 01 monitor-status query failed: "));
    MonitorMap monitors;
    for (const auto& answer :
         mode01_answers(*response, MONITOR_STATUS_PID, control_bytes_of(session.link))) {
        auto data = pid_data(answer.message, MONITOR_STATUS_PID);
        // A short answer is no status: zeros in its place would read as
        // "MIL off, no codes".
        if (!data || !answer.address || data->size() < MONITOR_STATUS_BYTES) continue;
        monitors[*answer.address] =
            evaluate_monitor_status((*data)[0], (*data)[1], (*data)[2], (*data)[3]);
    }
    return monitors;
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

    std::array<DtcMap, CODE_SERVICES.size()> codes;
    for (std::size_t i = 0; i < CODE_SERVICES.size(); ++i) {
        const CodeService& s = CODE_SERVICES[i];
        auto read = read_dtcs_by_ecu(session, s.service, s.response_byte);
        if (!read) return fail(read.error().prefixed(s.failure_prefix));
        codes[i] = std::move(*read);
    }
    if (monitors->empty()) return fail("No ECU-addressed diagnostic responses were returned.");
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
        ecus.push_back(std::move(ecu));
    }
    return ecus;
}

}  // namespace vq
