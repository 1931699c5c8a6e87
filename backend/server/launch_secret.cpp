/*
 * Makes the launch secret and decides whether a request carries it. A page address with the right
 * secret is turned by secret_page_load_answer() into a redirect that sets a cookie;
 * carries_secret() accepts later requests by that cookie or by a bearer token. All these checks
 * end in LaunchSecret::matches(), and both setting and checking take the cookie's name from
 * secret_cookie_name(), so the two must be given the same port.
 */
#include "server/launch_secret.h"

#include "base/text.h"

namespace vq {
namespace {

constexpr std::size_t SECRET_BYTES = 32;
constexpr std::string_view BEARER = "Bearer ";

std::string hex_text(std::string_view bytes) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Unsigned, since a negative char shifted right would index before DIGITS. The byte 0xA7 gives
    // "a7".
    for (const unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

// The value of `name` among the "a=b; c=d" pairs of one Cookie field.
std::optional<std::string_view> cookie_value(std::string_view field, std::string_view name) {
    while (!field.empty()) {
        const auto end = field.find(';');
        const std::string_view pair = text::trim(field.substr(0, end));
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
        if (end == std::string_view::npos) break;
        field.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool bearer_matches(const RequestHead& head, const LaunchSecret& secret) {
    const auto authorization = head.field("Authorization");
    // The size check comes first so that the scheme is compared whole; it matches in any letter
    // case, the secret only exactly.
    if (!authorization || authorization->size() < BEARER.size() ||
        !text::iequals(authorization->substr(0, BEARER.size()), BEARER))
        return false;
    return secret.matches(text::trim(authorization->substr(BEARER.size())));
}

bool cookie_matches(const RequestHead& head, const LaunchSecret& secret, int port) {
    const auto site = head.field("Sec-Fetch-Site");
    // Without this header the cookie still counts; with it, only the value same-origin lets it
    // count.
    if (site && *site != "same-origin") return false;
    const std::string name = secret_cookie_name(port);
    for (const auto& [field, value] : head.fields) {
        if (!text::iequals(field, "Cookie")) continue;
        if (auto candidate = cookie_value(value, name); candidate && secret.matches(*candidate))
            return true;
    }
    return false;
}

// The query without its secret parameters ("a=1&token=x&b=2" -> "a=1&b=2").
std::string query_without_secret(std::string_view query, std::optional<std::string_view>& found) {
    std::string kept;
    while (true) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const auto equals = pair.find('=');
        if (pair.substr(0, equals) == SECRET_PARAMETER) {
            // The first secret parameter is the one judged; later ones are dropped from the query
            // all the same. A bare "token" counts as an empty secret.
            if (!found) found = equals == std::string_view::npos ? "" : pair.substr(equals + 1);
        } else if (!pair.empty()) {
            if (!kept.empty()) kept += '&';
            kept += pair;
        }
        if (end == std::string_view::npos) return kept;
        query.remove_prefix(end + 1);
    }
}

}  // namespace

Result<LaunchSecret> LaunchSecret::generate() {
    auto bytes = random_bytes(SECRET_BYTES);
    if (!bytes) return std::unexpected(bytes.error().prefixed("cannot make the launch secret: "));
    return LaunchSecret(hex_text(*bytes));
}

bool LaunchSecret::matches(std::string_view candidate) const {
    // The length is no secret (every launch's is the same); the characters are.
    if (candidate.size() != text_.size() || text_.empty()) return false;
    unsigned char difference = 0;
    // No early exit: differing bits pile up in `difference`, so the time taken does not tell where
    // the first wrong character stands.
    for (std::size_t i = 0; i < text_.size(); ++i)
        difference |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
    return difference == 0;
}

std::string secret_cookie_name(int port) {
    return "velquist-token-" + std::to_string(port);
}

bool carries_secret(const RequestHead& head, const LaunchSecret& secret, int port) {
    return bearer_matches(head, secret) || cookie_matches(head, secret, port);
}

std::optional<std::string> secret_page_load_answer(const RequestHead& head,
                                                   const LaunchSecret& secret, int port) {
    const auto question = head.target.find('?');
    if (head.method != "GET" || question == std::string::npos) return std::nullopt;
    std::optional<std::string_view> given;
    const std::string rest =
        query_without_secret(std::string_view(head.target).substr(question + 1), given);
    if (!given || !secret.matches(*given)) return std::nullopt;
    // "/?token=x&a=1" leads to "/?a=1" and "/?token=x" to "/", so the redirected request has no
    // secret parameter left and is not redirected again. The target goes into the header as it
    // stands, which relies on parse_head() having refused line breaks in it.
    const std::string location = head.target.substr(0, question) + (rest.empty() ? "" : "?" + rest);
    return "HTTP/1.1 303 See Other\r\nLocation: " + location +
           "\r\nSet-Cookie: " + secret_cookie_name(port) + "=" + secret.text() +
           "; Path=/; HttpOnly; SameSite=Strict\r\nCache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace vq
