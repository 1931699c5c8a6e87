/*
 * Fills the table of handlers that the API router calls, with small lambdas that bind the
 * long-lived clock, device provider and catalog to functions of the layers below. The vehicle
 * reads share one path: call the lower layer, hand its error back unchanged if it failed,
 * otherwise turn the value into a JSON answer. The lambdas hold references, so the clock, the
 * provider and the catalog must outlive the returned table.
 */
#include "app/backend_handlers.h"

#include "app/answers_json.h"
#include "app/mode_pages.h"
#include "app/serial_ports_answer.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "obd/diagnostics.h"
#include "obd/live_data.h"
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

// A query that gives no profile returns before connect_session is called, so a session already
// held in `state` is not touched. The profile is logged before the connect, so the log shows what
// was tried even when the connect fails.
Result<Json> open_session(BackendState& state, const QueryPairs& query, DeviceProvider& devices,
                          Clock& clock) {
    auto profile = build_connection_profile(query, devices);
    if (!profile) return std::unexpected(profile.error());
    log_profile(*profile);
    auto connected = connect_session(*profile, state.session, devices, clock, &state.traffic,
                                     &state.shutting_down);
    if (!connected) return std::unexpected(connected.error());
    // Dereferencing state.session relies on a successful connect having left a session there.
    return connect_answer(*profile, *connected, *state.session);
}

Result<Json> live(VehicleSession& session, const CatalogSnapshot& catalog) {
    auto snapshot = read_live(session, catalog);
    if (!snapshot) return std::unexpected(snapshot.error());
    return live_answer(*snapshot);
}

Result<JsonAnswer> live_next(VehicleSession& session, const CatalogSnapshot& catalog,
                             const std::string& ecu, const std::string& pids) {
    auto next = read_live_next(session, catalog, ecu, pids);
    if (!next) return std::unexpected(next.error());
    // The answer is wrapped from ready-made text, where the other reads build a Json document
    // first.
    return JsonAnswer::from_text(live_next_text(*next));
}

Result<Json> diagnostics(VehicleSession& session, const CatalogSnapshot& catalog) {
    auto ecus = read_diagnostics(session, catalog);
    if (!ecus) return std::unexpected(ecus.error());
    return diagnostics_answer(*ecus);
}

Result<Json> clear(VehicleSession& session) {
    auto outcome = clear_dtcs(session);
    if (!outcome) return std::unexpected(outcome.error());
    return clear_answer(*outcome);
}

}  // namespace

Result<Json> read_raw_scan(VehicleSession& session, const CatalogSnapshot& catalog) {
    // The live read goes first. If it fails, the diagnostics read is not started, and no
    // half-filled answer is returned.
    auto live = read_live(session, catalog);
    if (!live) return std::unexpected(live.error());
    auto ecus = read_diagnostics(session, catalog);
    if (!ecus) return std::unexpected(ecus.error());
    // The time is read from the session's own clock after both reads have ended, so it marks the
    // end of the scan.
    return Json{{"diagnostics", diagnostics_answer(*ecus)},
                {"live", live_answer(*live)},
                {"source", "raw-elm327"},
                {"timestamp", utc_timestamp_text(session.link.clock->utc_now())}};
}

ApiHandlers make_api_handlers(Clock& clock, DeviceProvider& devices, PidCatalog& catalog,
                              const VinService& vin_service) {
    ApiHandlers handlers;
    handlers.session = [&devices, &clock](BackendState& state, const QueryPairs& query) {
        return open_session(state, query, devices, clock);
    };
    handlers.adapters = [] { return adapters_answer(); };
    handlers.serial_ports = [&devices] { return serial_ports_answer(devices); };
    handlers.live = [&catalog](VehicleSession& session) {
        // snapshot() is called per request, not once when the table is built, so a request decodes
        // with what the catalog holds at that moment.
        return live(session, *catalog.snapshot());
    };
    handlers.live_next = [&catalog](VehicleSession& session, const std::string& ecu,
                                    const std::string& pids) {
        return live_next(session, *catalog.snapshot(), ecu, pids);
    };
    handlers.diagnostics = [&catalog](VehicleSession& session) {
        return diagnostics(session, *catalog.snapshot());
    };
    handlers.raw_scan = [&catalog](VehicleSession& session) {
        return read_raw_scan(session, *catalog.snapshot());
    };
    handlers.mode_page = [&catalog](VehicleSession& session, std::string_view code) {
        return read_mode_page(session, *catalog.snapshot(), code);
    };
    handlers.clear_dtcs = [](VehicleSession& session) { return clear(session); };
    handlers.disconnect = [](BackendState& state) {
        return disconnect_answer(disconnect_session(state.session));
    };
    // The answer is built once, here, and copied for each request. The lambda keeps that answer
    // and not `vin_service`, which may be the temporary of the default argument.
    handlers.app_info = [answer = app_info_answer(vin_service)] { return answer; };
    return handlers;
}

}  // namespace vq
