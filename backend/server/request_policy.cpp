#include "server/request_policy.h"

#include "base/text.h"
#include "base/ip_address.h"

namespace vq {
namespace {

Refusal forbidden(std::string title, std::string details) {
    return {403, std::move(title), std::move(details)};
}

// Fetch metadata a browser attaches to every request: only the page itself
// ("same-origin") and the user typing an address or opening a bookmark
// ("none") may reach the API. "same-site" is refused too: every other
// server on this machine's loopback addresses is the same site.
bool fetch_site_allowed(std::optional<std::string_view> site) {
    return !site || *site == "same-origin" || *site == "none";
}

// Before the method and the body are looked at: a client without the
// secret learns nothing and holds no room for a body.
Refusal unauthorised() {
    return {401,
            "Unauthorized",
            "Open the address that velquist serve printed, or send its token as "
            "Authorization: Bearer <token>.",
            {{"WWW-Authenticate", "Bearer"}}};
}

}  // namespace

bool is_loopback_host(const std::string& host) {
    return host == "localhost" || is_loopback_address(host);
}

bool RequestPolicy::host_allowed(std::string_view host_header) const {
    const std::string port = ":" + std::to_string(port_);
    const bool v6 = host_.find(':') != std::string::npos;
    const std::string own = (v6 ? "[" + host_ + "]" : host_) + port;
    return text::iequals(host_header, own) || text::iequals(host_header, "localhost" + port);
}

bool RequestPolicy::origin_allowed(std::string_view origin) const {
    if (!text::istarts_with(origin, "http://")) return false;
    return host_allowed(origin.substr(7));
}

std::optional<Refusal> RequestPolicy::check(const RequestHead& head,
                                            std::uint64_t body_length) const {
    const bool api = head.decoded_path().starts_with("/api/");
    if (head.field_count("Host") != 1 || !host_allowed(*head.field("Host")))
        return forbidden("Host not allowed",
                         "This server answers only requests addressed to its own address and "
                         "port.");
    if (auto origin = head.field("Origin"); origin && !origin_allowed(*origin))
        return forbidden("Cross-origin request refused",
                         "Requests from other origins are refused.");
    if (api && !fetch_site_allowed(head.field("Sec-Fetch-Site")))
        return forbidden("Cross-site request refused",
                         "Requests that another site makes the browser send are refused.");
    if (api && !carries_secret(head, *secret_, port_)) return unauthorised();
    if (auto refused = check_method(head, api)) return refused;
    return check_body(head, body_length);
}

// HEAD on an API path would run the GET handler (a connect, say) only to
// throw its answer away; nothing else is served at all.
std::optional<Refusal> RequestPolicy::check_method(const RequestHead& head, bool api) const {
    const bool allowed = api ? head.method == "GET" || head.method == "POST"
                             : head.method == "GET" || head.method == "HEAD";
    if (allowed) return std::nullopt;
    const std::string methods = api ? "GET, POST" : "GET, HEAD";
    return Refusal{
        405, "Method not allowed", "This path answers " + methods + " only.", {{"Allow", methods}}};
}

std::optional<Refusal> RequestPolicy::check_body(const RequestHead& head,
                                                 std::uint64_t body_length) const {
    const bool save = head.method == "POST" && head.target == RECORDING_SAVE_PATH;
    const std::uint64_t limit = save ? RECORDING_SAVE_BODY_LIMIT : 0;
    if (body_length <= limit) return std::nullopt;
    return Refusal{413, "Request body too large",
                   save ? "A recording save may carry at most " + std::to_string(limit) + " bytes."
                        : "This request takes no body."};
}

}  // namespace vq
