#include "app/backend_handlers.h"

#include "base/log.h"
#include "base/text.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "transport/adapter_catalog.h"
#include "transport/connection_profile.h"

namespace vq {
namespace {

Result<Json> not_built(std::string_view what) {
    return fail(std::string(what) + " is not available in this build yet");
}

void log_profile(const ConnectionProfile& profile) {
    log::line("session", "adapter=" + std::string(profile.adapter.id) +
                             " transport=" + std::string(profile.transport.id) +
                             " protocol=" + std::string(profile.protocol.id) +
                             " port_candidates=" + text::join(profile.port_candidates, ",") +
                             " baud=" + profile.baud);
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
    handlers.live = [](VehicleSession&) { return not_built("Live read"); };
    handlers.live_next = [](VehicleSession&, const std::string&, const std::string&) {
        return not_built("Incremental live read");
    };
    handlers.diagnostics = [](VehicleSession&) { return not_built("Diagnostics"); };
    handlers.raw_scan = [](VehicleSession&) { return not_built("Raw scan"); };
    handlers.mode_page = [](VehicleSession&, std::string_view) { return not_built("Mode page"); };
    handlers.clear_dtcs = [](VehicleSession&) { return not_built("Clear"); };
    handlers.disconnect = [](BackendState& state) { return disconnect_session(state.session); };
    return handlers;
}

}  // namespace vq
