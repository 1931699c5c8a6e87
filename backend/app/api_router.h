#pragma once
// The GET and POST routers behind api_get and api_post. They hold no state:
// they decide which handler a path reaches, check for an open session where
// the route needs one, and put the route's envelope title on handler
// failures. A live read that the watchdog ends also ends the session, through
// the disconnect handler, so it is logged as any disconnect is.
// Handlers are plugged in through ApiHandlers, so router tests use fakes.
#include <functional>
#include <string>
#include <string_view>

#include "app/backend_state.h"
#include "app/json_answer.h"
#include "base/json.h"
#include "base/result.h"
#include "base/url.h"

namespace vq {

struct ApiHandlers {
    // Builds the connection profile from the query and connects. Profile
    // failures and connect failures (titled, with diagnostics) come back as
    // the handler made them.
    std::function<Result<Json>(BackendState&, const QueryPairs&)> session;
    std::function<Json()> adapters;
    std::function<Result<Json>()> serial_ports;
    std::function<Result<Json>(VehicleSession&)> live;
    std::function<Result<JsonAnswer>(VehicleSession&, const std::string& ecu,
                                     const std::string& pids)>
        live_next;
    std::function<Result<Json>(VehicleSession&)> diagnostics;
    std::function<Result<Json>(VehicleSession&)> raw_scan;
    std::function<Result<Json>(VehicleSession&, std::string_view code)> mode_page;
    std::function<Result<Json>(VehicleSession&)> clear_dtcs;
    std::function<Json(BackendState&)> disconnect;
};

[[nodiscard]] Result<JsonAnswer> route_get(BackendState& state, const ApiHandlers& handlers,
                                           std::string_view path);
[[nodiscard]] Result<JsonAnswer> route_post(BackendState& state, const ApiHandlers& handlers,
                                            std::string_view path);

}  // namespace vq
