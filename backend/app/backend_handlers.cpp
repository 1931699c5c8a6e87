#include "app/backend_handlers.h"

#include "session/disconnect.h"
#include "transport/adapter_catalog.h"

namespace vq {
namespace {

Result<Json> not_built(std::string_view what) {
    return fail(std::string(what) + " is not available in this build yet");
}

}  // namespace

ApiHandlers make_api_handlers(Clock& /*clock*/, DeviceProvider& /*devices*/) {
    ApiHandlers handlers;
    handlers.session = [](BackendState&, const QueryPairs&) { return not_built("Connect"); };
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
