#include "base/url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"

// Follows the basic URL parser of the WHATWG URL standard for one fixed
// input shape. "http://" always takes the parser through the scheme and the
// special-authority-slashes states into the authority state at "localhost",
// so parsing starts there; everything after it (authority, path, query) is
// the standard's algorithm as written. Validation errors that the standard
// does not turn into failures are not reported.
//
// Failures:
//   "missing host"                    (empty host, e.g. "@/x" or ":80" after "@")
//   "invalid port"                    (a port with a non-digit)
//   "port out of range"               (a port above 65535)
//   "unclosed IPv6 address"           ("[" without a closing "]")
//   "invalid IPv6 address"
//   "invalid IPv4 address"            (host ending in a number that is not IPv4)
//   "forbidden character in host"
//   "international domain names are not supported"

namespace vq {

namespace {

constexpr char32_t END = 0xFFFFFFFF;  // the standard's EOF code point
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// ---- percent-encode sets ------------------------------------------------

bool in_c0_control_set(char32_t c) {
    return c <= 0x1F || c > 0x7E;
}

bool in_query_set(char32_t c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_special_query_set(char32_t c) {
    return in_query_set(c) || c == '\'';
}

bool in_path_set(char32_t c) {
    return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}

void append_percent_encoded(std::string& out, char32_t c, bool (*in_set)(char32_t)) {
    if (!in_set(c)) {
        out.push_back(char(c));
        return;
    }
    std::string bytes;
    utf8::append(bytes, c);
    for (unsigned char byte : bytes) {
        out.push_back('%');
        out.push_back(HEX_DIGITS[byte >> 4]);
        out.push_back(HEX_DIGITS[byte & 0x0F]);
    }
}

bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(char32_t c) {
    return c < 0x80 && text::is_hex_digit(char(c));
}

// Ends the authority, the host and the port alike ("\" because http is special).
bool ends_authority(char32_t c) {
    return c == END || c == '/' || c == '?' || c == '#' || c == '\\';
}

// ---- IPv4 ---------------------------------------------------------------

// Any value above this fails an IPv4 address, so larger numbers saturate here.
constexpr std::uint64_t IPV4_NUMBER_CAP = std::uint64_t(1) << 33;

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && (part.starts_with("0x") || part.starts_with("0X"))) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part.front() == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        auto digit = text::hex_value(c);
        if (!digit || unsigned(*digit) >= radix) return std::nullopt;
        value = std::min(value * radix + unsigned(*digit), IPV4_NUMBER_CAP);
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = text::split(domain, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = text::split(domain, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail(FailureKind::bad_request, "invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return fail(FailureKind::bad_request, "invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail(FailureKind::bad_request, "invalid IPv4 address");
    if (numbers.back() >= (std::uint64_t(1) << (8 * (5 - numbers.size()))))
        return fail(FailureKind::bad_request, "invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

// ---- IPv6 ---------------------------------------------------------------

using Ipv6Address = std::array<std::uint16_t, 8>;

// The IPv4 tail of an IPv6 address ("::ffff:127.0.0.1"), written into
// `address` from `piece_index` on.
Status parse_ipv4_in_ipv6(std::u32string_view input, std::size_t& pointer, Ipv6Address& address,
                          std::size_t& piece_index) {
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : END; };
    if (piece_index > 6) return fail(FailureKind::bad_request, "invalid IPv6 address");
    int numbers_seen = 0;
    while (at(pointer) != END) {
        if (numbers_seen > 0) {
            if (at(pointer) != '.' || numbers_seen >= 4)
                return fail(FailureKind::bad_request, "invalid IPv6 address");
            ++pointer;
        }
        if (!is_ascii_digit(at(pointer)))
            return fail(FailureKind::bad_request, "invalid IPv6 address");
        std::optional<unsigned> piece;
        while (is_ascii_digit(at(pointer))) {
            const unsigned number = at(pointer) - '0';
            if (!piece) {
                piece = number;
            } else if (*piece == 0) {
                return fail(FailureKind::bad_request, "invalid IPv6 address");
            } else {
                piece = *piece * 10 + number;
            }
            if (*piece > 255) return fail(FailureKind::bad_request, "invalid IPv6 address");
            ++pointer;
        }
        address[piece_index] = std::uint16_t(address[piece_index] * 0x100 + *piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
    }
    if (numbers_seen != 4) return fail(FailureKind::bad_request, "invalid IPv6 address");
    return {};
}

Result<Ipv6Address> parse_ipv6(std::u32string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : END; };

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return fail(FailureKind::bad_request, "invalid IPv6 address");
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != END) {
        if (piece_index == 8) return fail(FailureKind::bad_request, "invalid IPv6 address");
        if (at(pointer) == ':') {
            if (compress) return fail(FailureKind::bad_request, "invalid IPv6 address");
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + unsigned(*text::hex_value(char(at(pointer))));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) return fail(FailureKind::bad_request, "invalid IPv6 address");
            pointer -= length;
            auto tail = parse_ipv4_in_ipv6(input, pointer, address, piece_index);
            if (!tail) return std::unexpected(tail.error());
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == END) return fail(FailureKind::bad_request, "invalid IPv6 address");
        } else if (at(pointer) != END) {
            return fail(FailureKind::bad_request, "invalid IPv6 address");
        }
        address[piece_index++] = std::uint16_t(value);
    }
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail(FailureKind::bad_request, "invalid IPv6 address");
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > best_length) {
            compress = i;
            best_length = run;
        }
        i += run == 0 ? 1 : run;
    }
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        out += text::to_lower(text::hex_number(address[i], 1));
        if (i != 7) out += ':';
    }
    return out + "]";
}

// ---- host -----------------------------------------------------------------

bool is_forbidden_domain_code_point(char c) {
    static constexpr std::string_view FORBIDDEN_HOST = " #/:<>?@[\\]^|";
    return static_cast<unsigned char>(c) <= 0x1F || c == 0x7F || c == '%' ||
           FORBIDDEN_HOST.find(c) != std::string_view::npos;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size()) {
            if (auto byte = text::parse_hex_byte(input.substr(i + 1, 2))) {
                out.push_back(char(*byte));
                i += 2;
                continue;
            }
        }
        out.push_back(input[i]);
    }
    return out;
}

// "domain to ASCII" for the inputs we accept. For an ASCII domain with no
// "xn--" label the standard defines it as lower-casing. Anything else needs
// the full IDNA mapping (UTS #46 with Punycode), which request routing has no
// use for, so such hosts fail instead of being parsed half right.
Result<std::string> domain_to_ascii(std::string_view domain) {
    for (unsigned char c : domain)
        if (c >= 0x80)
            return fail(FailureKind::bad_request, "international domain names are not supported");
    std::string ascii = text::to_lower(domain);
    for (auto label : text::split(ascii, '.'))
        if (label.starts_with("xn--"))
            return fail(FailureKind::bad_request, "international domain names are not supported");
    if (ascii.empty()) return fail(FailureKind::bad_request, "missing host");
    for (char c : ascii)
        if (is_forbidden_domain_code_point(c))
            return fail(FailureKind::bad_request, "forbidden character in host");
    return ascii;
}

// The host parser for a special URL; `input` is not empty.
Result<std::string> parse_host(std::u32string_view input) {
    if (input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return fail(FailureKind::bad_request, "unclosed IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        return serialize_ipv6(*address);
    }
    std::string bytes;
    for (char32_t c : input) utf8::append(bytes, c);
    std::string domain = utf8::repair(percent_decode(bytes));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ---- the parser -----------------------------------------------------------

class LocalhostUrlParser {
public:
    explicit LocalhostUrlParser(std::u32string input) : input_(std::move(input)) {}

    Result<ParsedUrl> run() {
        auto authority = parse_authority();
        if (!authority) return std::unexpected(authority.error());
        parse_path();
        if (at(pointer_) == '?') parse_query();
        // A fragment never fails and is not kept.
        return std::move(url_);
    }

private:
    char32_t at(std::size_t i) const { return i < input_.size() ? input_[i] : END; }

    // Authority, host and port states: the host starts after the last "@"
    // before the end of the authority; what precedes it is userinfo, which
    // routing does not use.
    Status parse_authority() {
        std::size_t end = 0;
        std::optional<std::size_t> last_at;
        for (; !ends_authority(at(end)); ++end)
            if (at(end) == '@') last_at = end;
        const std::size_t host_start = last_at ? *last_at + 1 : 0;
        if (last_at && host_start == end) return fail(FailureKind::bad_request, "missing host");

        std::size_t host_end = host_start;
        bool inside_brackets = false;
        for (; host_end < end; ++host_end) {
            const char32_t c = input_[host_end];
            if (c == ':' && !inside_brackets) break;
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
        }
        if (host_end == host_start) return fail(FailureKind::bad_request, "missing host");
        auto host =
            parse_host(std::u32string_view(input_).substr(host_start, host_end - host_start));
        if (!host) return std::unexpected(host.error());
        url_.host = std::move(*host);

        if (host_end < end) {
            auto port = parse_port(host_end + 1, end);
            if (!port) return port;
        }
        pointer_ = end;
        return {};
    }

    Status parse_port(std::size_t begin, std::size_t end) {
        std::uint32_t port = 0;
        for (std::size_t i = begin; i < end; ++i) {
            if (!is_ascii_digit(input_[i])) return fail(FailureKind::bad_request, "invalid port");
            port = port * 10 + (input_[i] - '0');
            if (port > 65535) return fail(FailureKind::bad_request, "port out of range");
        }
        constexpr std::uint32_t HTTP_DEFAULT_PORT = 80;
        if (begin < end && port != HTTP_DEFAULT_PORT) url_.port = std::to_string(port);
        return {};
    }

    // Path start and path states.
    void parse_path() {
        if (at(pointer_) == '/' || at(pointer_) == '\\') ++pointer_;
        std::string buffer;
        for (;; ++pointer_) {
            const char32_t c = at(pointer_);
            const bool slash = c == '/' || c == '\\';
            if (!slash && c != '?' && c != '#' && c != END) {
                append_percent_encoded(buffer, c, in_path_set);
                continue;
            }
            if (is_double_dot(buffer)) {
                shorten_path();
                if (!slash) append_segment("");
            } else if (is_single_dot(buffer)) {
                if (!slash) append_segment("");
            } else {
                append_segment(buffer);
            }
            buffer.clear();
            if (!slash) return;
        }
    }

    void parse_query() {
        url_.has_query = true;
        for (++pointer_; at(pointer_) != '#' && at(pointer_) != END; ++pointer_)
            append_percent_encoded(url_.query, at(pointer_), in_special_query_set);
    }

    static bool is_single_dot(std::string_view segment) {
        return segment == "." || text::iequals(segment, "%2e");
    }

    static bool is_double_dot(std::string_view segment) {
        return segment == ".." || text::iequals(segment, ".%2e") ||
               text::iequals(segment, "%2e.") || text::iequals(segment, "%2e%2e");
    }

    void append_segment(std::string_view segment) {
        segment_starts_.push_back(url_.path.size());
        url_.path += '/';
        url_.path += segment;
    }

    void shorten_path() {
        if (segment_starts_.empty()) return;
        url_.path.resize(segment_starts_.back());
        segment_starts_.pop_back();
    }

    std::u32string input_;
    std::size_t pointer_ = 0;
    ParsedUrl url_;
    std::vector<std::size_t> segment_starts_;
};

bool is_c0_control_or_space(char32_t c) {
    return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

Result<ParsedUrl> parse_localhost_url(std::string_view path) {
    // Decoding comes first: a tab inside a broken UTF-8 sequence must still
    // break it, as it does in the browser, which only ever sees code points.
    std::u32string input = U"localhost" + utf8::decode(path);
    // Only the end can carry C0 controls or spaces to strip: the URL starts with "http".
    while (is_c0_control_or_space(input.back())) input.pop_back();
    std::erase_if(input, is_tab_or_newline);
    return LocalhostUrlParser(std::move(input)).run();
}

QueryPairs parse_form_urlencoded(std::string_view query) {
    QueryPairs pairs;
    auto decode = [](std::string_view bytes) {
        std::string plus_as_space(bytes);
        for (char& c : plus_as_space)
            if (c == '+') c = ' ';
        return utf8::repair(percent_decode(plus_as_space));
    };
    for (auto sequence : text::split(query, '&')) {
        if (sequence.empty()) continue;
        const auto equals = sequence.find('=');
        if (equals == std::string_view::npos)
            pairs.emplace_back(decode(sequence), std::string());
        else
            pairs.emplace_back(decode(sequence.substr(0, equals)),
                               decode(sequence.substr(equals + 1)));
    }
    return pairs;
}

const std::string* first_query_value(const QueryPairs& pairs, std::string_view name) {
    for (const auto& [key, value] : pairs)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace vq
