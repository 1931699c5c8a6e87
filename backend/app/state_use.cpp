#include "app/state_use.h"

#include <array>

#include "base/url.h"

namespace vq {
namespace {

// The GET paths whose handlers take no state; every other known path does.
constexpr std::array<std::string_view, 3> STATELESS_GET = {
    "/api/adapters", "/api/serial-ports", "/api/nhtsa/decode-vin"};
constexpr std::array<std::string_view, 5> STATEFUL_GET = {
    "/api/live", "/api/live/next", "/api/diagnostics", "/api/raw/scan", "/api/bus-activity"};
constexpr std::string_view MODE_PREFIX = "/api/mode/";

StateUse get_use(std::string_view path) {
    auto url = parse_localhost_url(path);
    if (!url) return StateUse::none;
    if (url->path == "/api/session") return StateUse::connect;
    for (std::string_view stateless : STATELESS_GET)
        if (url->path == stateless) return StateUse::none;
    for (std::string_view stateful : STATEFUL_GET)
        if (url->path == stateful) return StateUse::shared;
    // Any other /api/mode/ path answers "Not found" without the state; the
    // lock costs it nothing while no connect runs.
    if (url->path.starts_with(MODE_PREFIX)) return StateUse::shared;
    return StateUse::none;
}

}  // namespace

StateUse state_use(bool get, std::string_view path) {
    if (get) return get_use(path);
    // POST paths match byte for byte, as their router matches them.
    if (path == "/api/mode/04/clear" || path == "/api/session/disconnect") return StateUse::shared;
    return StateUse::none;
}

}  // namespace vq
