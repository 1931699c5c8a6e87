#include "app/vin_service.h"

#include "base/ip_address.h"
#include "base/text.h"
#include "base/version.h"

namespace vq {
namespace {

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// RFC 3986 path characters. Quotes, spaces, control bytes and anything
// outside ASCII are refused outright, so the base can be pasted into a URL
// by the page without escaping.
bool is_path_char(char c) {
    if (is_host_char(c)) return true;
    return std::string_view("_~/!$&'()*+,;=:@%").find(c) != std::string_view::npos;
}

Status check_path(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!is_path_char(path[i]))
            return fail(FailureKind::bad_request, "the path holds a character URLs must escape");
        if (path[i] == '%' && (i + 2 >= path.size() || !text::is_hex_digit(path[i + 1]) ||
                               !text::is_hex_digit(path[i + 2])))
            return fail(FailureKind::bad_request, "the path holds a '%' that starts no escape");
    }
    return {};
}

Status check_port(std::string_view port) {
    const auto number = text::parse_u32(port);
    if (!number || *number == 0 || *number > 65535 || port.starts_with('+'))
        return fail(FailureKind::bad_request, "the port is not a number from 1 to 65535");
    return {};
}

// "host", "host:port", "[v6]" or "[v6]:port"; gives the host part back.
Result<std::string> check_authority(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos)
        return fail(FailureKind::bad_request, "a user name or password is not allowed");
    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return fail(FailureKind::bad_request, "the IPv6 address has no ']'");
        host = authority.substr(0, close + 1);
        const std::string literal(authority.substr(1, close - 1));
        if (!is_ipv6_address(literal))
            return fail(FailureKind::bad_request, "the IPv6 address is not valid");
        const auto rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return fail(FailureKind::bad_request, "text follows the IPv6 address");
        has_port = !rest.empty();
        if (has_port) port = rest.substr(1);
    } else {
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            has_port = true;
        }
        if (host.empty()) return fail(FailureKind::bad_request, "the host is missing");
        for (char c : host)
            if (!is_host_char(c))
                return fail(FailureKind::bad_request,
                            "the host holds a character a host name cannot");
    }
    if (has_port) {
        if (auto checked = check_port(port); !checked) return std::unexpected(checked.error());
    }
    return text::to_lower(host) + (has_port ? ":" + std::string(port) : "");
}

}  // namespace

Result<VinService> parse_vin_service(std::string_view url) {
    if (url.empty()) return VinService{};
    std::string_view scheme;
    for (std::string_view candidate : {"https://", "http://"})
        if (text::istarts_with(url, candidate)) scheme = candidate;
    if (scheme.empty())
        return fail(FailureKind::bad_request, "it must begin with http:// or https://");
    std::string_view rest = url.substr(scheme.size());
    if (rest.find_first_of("?#") != std::string_view::npos)
        return fail(FailureKind::bad_request, "a query or fragment is not allowed");
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
    auto host = check_authority(authority);
    if (!host) return std::unexpected(host.error());
    if (auto checked = check_path(path); !checked) return std::unexpected(checked.error());
    while (path.ends_with('/')) path.remove_suffix(1);

    VinService service;
    service.origin = text::to_lower(scheme) + *host;
    service.base = service.origin + std::string(path);
    return service;
}

std::string page_security_policy(const VinService& vin_service) {
    std::string connect = "connect-src 'self'";
    if (vin_service.enabled()) connect += " " + vin_service.origin;
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
           connect +
           "; manifest-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

Json app_info_answer(const VinService& vin_service) {
    return Json{{"version", PROGRAM_VERSION}, {"vinService", vin_service.base}};
}

}  // namespace vq
