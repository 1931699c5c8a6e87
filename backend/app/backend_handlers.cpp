#include "app/backend_handlers.h"

#include "base/log.h"
#include "base/text.h"
#include "obd/diagnostics.h"
#include "obd/live_data.h"
#include "obd/mode_pages.h"
#include "obd/trouble_codes.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "transport/adapter_catalog.h"
#include "transport/connection_profile.h"

namespace vq {
namespace {

void log_profile(const ConnectionProfile& profile) {
    log::line("session", "adapter=" + std::string(profile.adapter.id) +
                             " transport=" + std::string(profile.transport.id) +
                             " protocol=" + std::string(profile.protocol.id) + " port_candidates=" +
                             text::join(profile.port_candidates, ",") + " baud=" + profile.baud);
}

Result<Json> open_session(BackendState& state, const QueryPairs& query, DeviceProvider& devices,
                          Clock& clock) {
    auto profile = build_connection_profile(query, devices);
    if (!profile) return std::unexpected(profile.error());
    log_profile(*profile);
    return connect_session(*profile, state.session, devices, clock);
}

}  // namespace

ApiHandlers make_api_handlers(Clock& clock, DeviceProvider& devices) {
    ApiHandlers handlers;
    handlers.session = [&devices, &clock](BackendState& state, const QueryPairs& query) {
        return open_session(state, query, devices, clock);
    };
    handlers.adapters = [] { return adapters_answer(); };
    handlers.live = [](VehicleSession& session) { return read_live(session); };
    handlers.live_next = [](VehicleSession& session, const std::string& ecu,
                            const std::string& pids) { return read_live_next(session, ecu, pids); };
    handlers.diagnostics = [](VehicleSession& session) { return read_diagnostics(session); };
    handlers.raw_scan = [](VehicleSession& session) { return read_raw_scan(session); };
    handlers.mode_page = [](VehicleSession& session, std::string_view code) {
        return read_mode_page(session, code);
    };
    handlers.clear_dtcs = [](VehicleSession& session) { return clear_dtcs(session); };
    handlers.disconnect = [](BackendState& state) { return disconnect_session(state.session); };
    return handlers;
}

}  // namespace vq
