/*
 * Turns an API request into an answer through one constant table. find_api_route picks the row,
 * and route_api logs a GET, answers an unparsable target or unknown path itself, and otherwise
 * runs the row's function, which reads query values, checks for a session where needed and calls
 * the matching handler. Finding and running are separate steps, so a caller can ask
 * route_state_use in between and take the lock the route calls for; nothing here locks. Session
 * and traffic data live in the caller's BackendState.
 */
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

Result<JsonAnswer> not_found() {
    return fail(Failure{
        FailureKind::not_found, std::string(NOT_FOUND_DETAILS), std::string(NOT_FOUND_TITLE), {}});
}

// Carries no title. Routes that return it as it is show the text as the error itself;
// with_session_enveloped adds a title, which moves the text to details.
Failure no_session() {
    return Failure{FailureKind::no_session, std::string(NO_SESSION_TEXT), {}, {}};
}

// Runs a handler that needs the open session and wraps its failure.
template <class Run>
Result<Json> with_session_enveloped(BackendState& state, std::string_view title, Run run) {
    // The check must come first, since run takes the session by reference and an empty optional
    // has none to give.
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
    // result is a local value, so its failure can still be titled and returned after disconnect
    // has run.
    return fail(result.error().titled("Live read failed"));
}

Result<JsonAnswer> get_live_next(BackendState& state, const ApiHandlers& handlers,
                                 const ParsedUrl& url) {
    const auto pairs = parse_form_urlencoded(url.query);
    // Both pointers refer into pairs and are null if the name is absent. The first of repeated
    // names counts. The handler gets an empty string for an absent value, so it can't tell that
    // from a bare "ecu=".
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
    // is_mode_page has checked prefix and length, so substr stays in range and leaves two
    // characters: /api/mode/0a gives 0a. The view points into the request's URL, which outlives
    // the call.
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

Result<JsonAnswer> get_app_info(BackendState&, const ApiHandlers& handlers, const ParsedUrl&) {
    return handlers.app_info();
}

Result<JsonAnswer> post_clear(BackendState& state, const ApiHandlers& handlers, const ParsedUrl&) {
    if (!state.session) return fail(no_session());
    auto result = handlers.clear_dtcs(*state.session);
    if (!result) return fail(result.error().titled("Clear command failed"));
    return result;
}

// No session check here: disconnecting twice reaches the handler both times.
Result<JsonAnswer> post_disconnect(BackendState& state, const ApiHandlers& handlers,
                                   const ParsedUrl&) {
    return handlers.disconnect(state);
}

}  // namespace

using RouteRun = Result<JsonAnswer> (*)(BackendState&, const ApiHandlers&, const ParsedUrl&);

// Stands outside the unnamed namespace because the header declares it as vq::ApiRoute. The paths
// are views of string literals, so the rows stay valid for the whole run.
struct ApiRoute {
    ApiMethod method;
    std::string_view path;
    StateUse use;
    RouteRun run;
};

namespace {

// GET paths match the parsed path, /api/mode/XX after them. POST paths
// match the whole target byte for byte: a query string never matches.
constexpr std::array<ApiRoute, 13> ROUTES{{
    {ApiMethod::get, "/api/session", StateUse::connect, get_session},
    {ApiMethod::get, "/api/adapters", StateUse::none, get_adapters},
    {ApiMethod::get, "/api/serial-ports", StateUse::shared, get_serial_ports},
    {ApiMethod::get, "/api/live", StateUse::shared, get_live},
    {ApiMethod::get, "/api/live/next", StateUse::shared, get_live_next},
    {ApiMethod::get, "/api/diagnostics", StateUse::shared, get_diagnostics},
    {ApiMethod::get, "/api/raw/scan", StateUse::shared, get_raw_scan},
    {ApiMethod::get, "/api/nhtsa/decode-vin", StateUse::none, get_vehicle_lookup},
    {ApiMethod::get, "/api/bus-activity", StateUse::shared, get_bus_activity},
    {ApiMethod::get, "/api/app-info", StateUse::none, get_app_info},
    {ApiMethod::get, MODE_PREFIX, StateUse::shared, get_mode_page},
    {ApiMethod::post, "/api/mode/04/clear", StateUse::shared, post_clear},
    {ApiMethod::post, "/api/session/disconnect", StateUse::shared, post_disconnect},
}};

// Tests prefix and length only, so /api/mode/zz passes and the handler has to judge the code.
// /api/mode/1 with 11 characters and /api/mode/04/clear with 18 don't match.
bool is_mode_page(std::string_view path) {
    return path.starts_with(MODE_PREFIX) && path.size() == MODE_PATH_LENGTH;
}

bool matches(const ApiRoute& route, const ApiRequest& request) {
    if (route.method != request.method) return false;
    // POST is settled before request.url is touched, because a POST target may have failed to
    // parse.
    if (request.method == ApiMethod::post) return request.target == route.path;
    if (route.path == MODE_PREFIX) return is_mode_page(request.url->path);
    return request.url->path == route.path;
}

}  // namespace

const ApiRoute* find_api_route(const ApiRequest& request) {
    // matches dereferences url for a GET, so a failed parse has to leave here.
    if (request.method == ApiMethod::get && !request.url) return nullptr;
    // The loop variable must be a reference: the caller keeps the address, which has to be that of
    // the table row. No request fits two rows, so their order doesn't matter.
    for (const auto& route : ROUTES)
        if (matches(route, request)) return &route;
    return nullptr;
}

StateUse route_state_use(const ApiRoute& route) {
    return route.use;
}

Result<JsonAnswer> route_api(const ApiRoute* route, BackendState& state,
                             const ApiHandlers& handlers, const ApiRequest& request) {
    // find_api_route returns null both for a bad GET target and for an unknown path, so the URL is
    // tested before the route to tell them apart. The log line comes after that test: an unknown
    // GET path is logged, a bad target isn't, and no POST is.
    if (request.method == ApiMethod::get) {
        if (!request.url)
            return fail(FailureKind::bad_request, "Invalid API path: " + request.url.error().text);
        log::line("api", "GET " + request.target);
    }
    if (!route) return not_found();
    // A POST target need not be a URL: it matched byte for byte.
    static const ParsedUrl NO_URL;
    return route->run(state, handlers, request.url ? *request.url : NO_URL);
}

Result<JsonAnswer> route_api(BackendState& state, const ApiHandlers& handlers,
                             const ApiRequest& request) {
    return route_api(find_api_route(request), state, handlers, request);
}

Result<JsonAnswer> route_get(BackendState& state, const ApiHandlers& handlers,
                             std::string_view path) {
    return route_api(state, handlers, parse_api_request(ApiMethod::get, std::string(path)));
}

Result<JsonAnswer> route_post(BackendState& state, const ApiHandlers& handlers,
                              std::string_view path) {
    return route_api(state, handlers, parse_api_request(ApiMethod::post, std::string(path)));
}

}  // namespace vq
