#pragma once
// The one route table of the /api/ paths, behind `velquist serve` and the
// window's api_get and api_post alike. It holds no state: it decides which
// handler a request reaches, checks for an open session where the route
// needs one, and puts the route's envelope title on handler failures. A
// live read that the watchdog ends also ends the session, through the
// disconnect handler, so it is logged as any disconnect is.
// Handlers are plugged in through ApiHandlers, so router tests use fakes.
#include <functional>
#include <string>
#include <string_view>

#include "app/api_request.h"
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
    // GET /api/app-info: the program's version and the VIN service's base.
    std::function<Json()> app_info;
};

struct ApiRoute;

// The route the request reaches; nothing for an unknown path or a GET
// target that is no URL (route_api answers those).
[[nodiscard]] const ApiRoute* find_api_route(const ApiRequest& request);
// How a route uses the backend state: routes that read or change it run
// under the state's lock; the others answer while a connect holds it.
enum class StateUse {
    none,     // runs without the state lock
    shared,   // reads or changes the state under its lock
    connect,  // GET /api/session: under the lock, one at a time
};
[[nodiscard]] StateUse route_state_use(const ApiRoute& route);

// Answers the request through `route` (find_api_route's answer, or nothing).
[[nodiscard]] Result<JsonAnswer> route_api(const ApiRoute* route, BackendState& state,
                                           const ApiHandlers& handlers, const ApiRequest& request);
[[nodiscard]] Result<JsonAnswer> route_api(BackendState& state, const ApiHandlers& handlers,
                                           const ApiRequest& request);

// route_api for a target that arrives as text (tests, benchmarks).
[[nodiscard]] Result<JsonAnswer> route_get(BackendState& state, const ApiHandlers& handlers,
                                           std::string_view path);
[[nodiscard]] Result<JsonAnswer> route_post(BackendState& state, const ApiHandlers& handlers,
                                            std::string_view path);

}  // namespace vq
