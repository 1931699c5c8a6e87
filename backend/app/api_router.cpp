#include "app/api_router.h"

#include <array>

#include "app/traffic_answer.h"
#include "base/log.h"
#include "session/session_texts.h"

namespace vq {
namespace {

constexpr std::string_view NOT_FOUND_TITLE = "Not found";
constexpr std::string_view NOT_FOUND_DETAILS = "Unknown API path.";
constexpr std::string_view MODE_PREFIX = "/api/mode/";
constexpr std::size_t MODE_PATH_LENGTH = 12;  // "/api/mode/" and a two-character service

Result<Json> not_found() {
    return fail(Failure{
        FailureKind::not_found, std::string(NOT_FOUND_DETAILS), std::string(NOT_FOUND_TITLE), {}});
}

Failure no_session() {
    return Failure{FailureKind::no_session, std::string(NO_SESSION_TEXT), {}, {}};
}

// Runs a handler that needs the open session and wraps its failure.
template <class Run>
Result<Json> with_session_enveloped(BackendState& state, std::string_view title, Run run) {
    if (!state.session) return fail(no_session().titled(title));
    auto result = run(*state.session);
    if (!result) return fail(result.error().titled(title));
    return result;
}

Result<JsonAnswer> get_session(BackendState& state, const ApiHandlers& handlers,
                               const ParsedUrl& url) {
    return handlers.session(state, parse_form_urlencoded(url.query));
}

Result<JsonAnswer> get_adapters(BackendState&, const ApiHandlers& handlers, const ParsedUrl&) {
    return handlers.adapters();
}

Result<JsonAnswer> get_serial_ports(BackendState&, const ApiHandlers& handlers, const ParsedUrl&) {
    auto ports = handlers.serial_ports();
    if (!ports) return fail(ports.error().titled("Serial port list failed"));
    return *ports;
}

Result<JsonAnswer> get_live(BackendState& state, const ApiHandlers& handlers, const ParsedUrl&) {
    if (!state.session) return fail(no_session());
    auto result = handlers.live(*state.session);
    if (result) return result;
    // The watchdog ends the session on this route only; the page's other
    // routes leave it open and the page disconnects itself.
    if (result.error().kind == FailureKind::ecu_silent) (void)handlers.disconnect(state);
    return fail(result.error().titled("Live read failed"));
}

Result<JsonAnswer> get_live_next(BackendState& state, const ApiHandlers& handlers,
                                 const ParsedUrl& url) {
    const auto pairs = parse_form_urlencoded(url.query);
    const std::string* ecu = first_query_value(pairs, "ecu");
    const std::string* pids = first_query_value(pairs, "pids");
    if (!state.session) return fail(no_session());
    auto result = handlers.live_next(*state.session, ecu ? *ecu : std::string(),
                                     pids ? *pids : std::string());
    if (!result) return fail(result.error().titled("Incremental live-data query failed"));
    return result;
}

Result<JsonAnswer> get_diagnostics(BackendState& state, const ApiHandlers& handlers,
                                   const ParsedUrl&) {
    return with_session_enveloped(state, "Diagnostics read failed", handlers.diagnostics);
}

Result<JsonAnswer> get_raw_scan(BackendState& state, const ApiHandlers& handlers,
                                const ParsedUrl&) {
    return with_session_enveloped(state, "Raw scan failed", handlers.raw_scan);
}

Result<JsonAnswer> get_vehicle_lookup(BackendState&, const ApiHandlers&, const ParsedUrl&) {
    return fail(Failure{FailureKind::vin_decoder,
                        "The vehicle lookup is not implemented in the standalone desktop mode.",
                        "Vehicle lookup unavailable",
                        {}});
}

Result<JsonAnswer> get_mode_page(BackendState& state, const ApiHandlers& handlers,
                                 const ParsedUrl& url) {
    const std::string_view code = std::string_view(url.path).substr(MODE_PREFIX.size());
    return with_session_enveloped(state, "Mode read failed", [&](VehicleSession& session) {
        return handlers.mode_page(session, code);
    });
}

Result<JsonAnswer> get_bus_activity(BackendState& state, const ApiHandlers&, const ParsedUrl& url) {
    // The pairs own the text that `since` points into: keep them for the call.
    const auto pairs = parse_form_urlencoded(url.query);
    const std::string* since = first_query_value(pairs, "since");
    return traffic_answer(state.traffic, since ? *since : std::string_view());
}

using GetRun = Result<JsonAnswer> (*)(BackendState&, const ApiHandlers&, const ParsedUrl&);

struct GetRoute {
    std::string_view path;
    GetRun run;
};

// Matched in this order on the parsed path; /api/mode/XX comes after them.
constexpr std::array<GetRoute, 9> GET_ROUTES{{
    {"/api/session", get_session},
    {"/api/adapters", get_adapters},
    {"/api/serial-ports", get_serial_ports},
    {"/api/live", get_live},
    {"/api/live/next", get_live_next},
    {"/api/diagnostics", get_diagnostics},
    {"/api/raw/scan", get_raw_scan},
    {"/api/nhtsa/decode-vin", get_vehicle_lookup},
    {"/api/bus-activity", get_bus_activity},
}};

Result<Json> post_clear(BackendState& state, const ApiHandlers& handlers) {
    if (!state.session) return fail(no_session());
    auto result = handlers.clear_dtcs(*state.session);
    if (!result) return fail(result.error().titled("Clear command failed"));
    return result;
}

Result<Json> post_disconnect(BackendState& state, const ApiHandlers& handlers) {
    return handlers.disconnect(state);
}

using PostRun = Result<Json> (*)(BackendState&, const ApiHandlers&);

struct PostRoute {
    std::string_view path;
    PostRun run;
};

// POST paths match the whole text byte for byte: a query string never matches.
constexpr std::array<PostRoute, 2> POST_ROUTES{{
    {"/api/mode/04/clear", post_clear},
    {"/api/session/disconnect", post_disconnect},
}};

}  // namespace

Result<JsonAnswer> route_get(BackendState& state, const ApiHandlers& handlers,
                             std::string_view path) {
    auto url = parse_localhost_url(path);
    if (!url) return fail(FailureKind::bad_request, "Invalid API path: " + url.error().text);
    log::line("api", std::string("GET ").append(path));

    for (const auto& route : GET_ROUTES)
        if (url->path == route.path) return route.run(state, handlers, *url);
    if (url->path.starts_with(MODE_PREFIX) && url->path.size() == MODE_PATH_LENGTH)
        return get_mode_page(state, handlers, *url);
    return not_found();
}

Result<JsonAnswer> route_post(BackendState& state, const ApiHandlers& handlers,
                              std::string_view path) {
    for (const auto& route : POST_ROUTES)
        if (path == route.path) return route.run(state, handlers);
    return not_found();
}

}  // namespace vq
