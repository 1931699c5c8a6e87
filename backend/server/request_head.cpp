/*
 * Reads the head of an HTTP request strictly and refuses forms that parsers may read differently.
 * HeadReader is given the buffer as it grows, watches the size limits and finds the blank line
 * that ends the head; parse_head() then splits the lines and fills a RequestHead, from whose
 * fields announced_body_length() works out the body size. A refusal carries the status and texts
 * for the answer. HeadReader keeps offsets between calls, so the buffer must keep its start until
 * reset().
 */
#include "server/request_head.h"

#include "base/text.h"

namespace vq {
namespace {

Refusal bad_request(std::string details) {
    return {400, "Bad request", std::move(details)};
}

Refusal request_line_too_long(const HeadLimits& limits) {
    return {414, "Request line too long",
            "The request line may hold at most " + std::to_string(limits.request_line) + " bytes."};
}

Refusal header_too_large(const HeadLimits& limits) {
    return {431, "Request header too large",
            "A request may carry at most " + std::to_string(limits.field_count) +
                " header fields of up to " + std::to_string(limits.field_line) + " bytes each, " +
                std::to_string(limits.fields_total) + " bytes in all."};
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_token_char(c)) return false;
    return true;
}

// Only spaces and tabs go, so a stray CR at the end stays visible to the check in parse_field().
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Lines of a complete head, each without its CR LF; nothing when a line
// ends in a bare LF, which other parsers read differently.
std::optional<std::vector<std::string_view>> head_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos || end == 0 || bytes[end - 1] != '\r')
            return std::nullopt;
        lines.push_back(bytes.substr(0, end - 1));
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<void, Refusal> parse_request_line(std::string_view line, RequestHead& head) {
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are accepted: a request line with a doubled space is refused, not
    // repaired.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return std::unexpected(bad_request("The request line is not METHOD, target and version."));
    head.method = line.substr(0, first);
    head.target = line.substr(first + 1, second - first - 1);
    head.version = line.substr(second + 1);
    if (!is_token(head.method)) return std::unexpected(bad_request("The method is not a token."));
    if (!head.target.starts_with('/'))
        return std::unexpected(bad_request("The request target must be a path."));
    // Tabs, carriage returns and NUL end or split a line in some parsers.
    if (head.target.find_first_of(std::string_view("\t\r\0", 3)) != std::string::npos)
        return std::unexpected(bad_request("The request target holds a tab, CR or NUL byte."));
    // Another HTTP version gets 505; text that is no version at all gets 400.
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0") {
        if (head.version.starts_with("HTTP/"))
            return std::unexpected(Refusal{505, "HTTP version not supported",
                                           "This server speaks HTTP/1.1 and HTTP/1.0."});
        return std::unexpected(bad_request("The request line names no HTTP version."));
    }
    return {};
}

std::expected<void, Refusal> parse_field(std::string_view line, RequestHead& head) {
    if (line.starts_with(' ') || line.starts_with('\t'))
        return std::unexpected(bad_request("Folded header lines are not accepted."));
    const auto colon = line.find(':');
    // No blank may stand before the colon, since a space is no token character: "Host : a" is
    // refused.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
        return std::unexpected(bad_request("A header line is not a name, ':' and a value."));
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return std::unexpected(bad_request("A header value holds a CR or NUL byte."));
    head.fields.emplace_back(line.substr(0, colon), value);
    return {};
}

}  // namespace

std::optional<std::string_view> RequestHead::field(std::string_view name) const {
    // The first field of that name wins. The loop binds by reference because the returned view
    // points into the stored value; it is good only while the head lives unchanged.
    for (const auto& [field_name, value] : fields)
        if (text::iequals(field_name, name)) return value;
    return std::nullopt;
}

std::size_t RequestHead::field_count(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& field : fields)
        if (text::iequals(field.first, name)) ++count;
    return count;
}

std::string RequestHead::decoded_path() const {
    // The query is cut off before decoding, so an escaped "%3F" stays part of the path.
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Decodes once: "%2541" gives "%41". A broken or cut-off escape such as "%zz" or a final
        // "%4" is kept as it stands, and "+" is not made a space.
        if (path[i] == '%' && i + 2 < path.size()) {
            if (auto byte = text::parse_hex_byte(path.substr(i + 1, 2))) {
                decoded.push_back(char(*byte));
                i += 2;
                continue;
            }
        }
        decoded.push_back(path[i]);
    }
    return decoded;
}

// Fields named `leave_out` are dropped, in any letter case and however often they occur; the rest
// keep their order, and the blank line that ends the head is added.
std::string RequestHead::serialise(std::string_view leave_out) const {
    std::string text = method + " " + target + " " + version + "\r\n";
    for (const auto& [name, value] : fields)
        if (!text::iequals(name, leave_out)) text.append(name).append(": ").append(value) += "\r\n";
    return text + "\r\n";
}

HeadOutcome parse_head(std::string_view bytes) {
    auto lines = head_lines(bytes);
    // The smallest head is a request line and the blank line, and the blank one must come last.
    if (!lines || lines->size() < 2 || !lines->back().empty())
        return std::unexpected(bad_request("Header lines must end with CR LF."));
    RequestHead head;
    if (auto parsed = parse_request_line(lines->front(), head); !parsed)
        return std::unexpected(parsed.error());
    for (std::size_t i = 1; i + 1 < lines->size(); ++i)
        if (auto parsed = parse_field((*lines)[i], head); !parsed)
            return std::unexpected(parsed.error());
    head.size = bytes.size();
    return head;
}

std::expected<std::uint64_t, Refusal> announced_body_length(const RequestHead& head) {
    if (head.field("Transfer-Encoding"))
        return std::unexpected(Refusal{411, "Length required",
                                       "Send the request body with a Content-Length header; "
                                       "Transfer-Encoding is not accepted."});
    constexpr std::size_t MAX_DIGITS = 18;  // far above any limit, far below overflow
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : head.fields) {
        if (!text::iequals(name, "Content-Length")) continue;
        const bool digits = !value.empty() && value.size() <= MAX_DIGITS &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        const std::uint64_t number = digits ? std::stoull(value) : 0;
        // Repeated fields may agree, as 5 and 5, but 5 and 6 are refused. "+5", "5, 5" and an
        // empty value fail the digit test, which also keeps std::stoull() from throwing.
        if (!digits || (length && *length != number))
            return std::unexpected(bad_request("Content-Length must be one decimal number."));
        length = number;
    }
    return length.value_or(0);
}

void HeadReader::reset() {
    scanned_ = 0;
    line_start_ = 0;
    head_start_ = 0;
    request_line_end_ = 0;
    fields_ = 0;
}

std::optional<HeadOutcome> HeadReader::read(std::string_view received) {
    for (std::size_t i = scanned_; i < received.size(); ++i) {
        if (received[i] != '\n') continue;
        // Moved past this line before end_line() judges it, so a later call does not count the
        // line twice.
        scanned_ = i + 1;
        if (auto decided = end_line(received, i + 1)) return decided;
    }
    scanned_ = received.size();
    if (request_line_end_ == 0) {
        // The unfinished line is measured too; otherwise one that never ends would be waited on
        // without limit.
        if (received.size() > limits_.request_line)
            return std::unexpected(request_line_too_long(limits_));
    } else if (received.size() - line_start_ > limits_.field_line ||
               received.size() - request_line_end_ > limits_.fields_total) {
        return std::unexpected(header_too_large(limits_));
    }
    return std::nullopt;
}

// Judges one finished line; `end` is the offset just past its LF. For "GET / HTTP/1.1", "Host: a"
// and the blank line, each with CR LF, it is called with 16, 25 and 27, and only the last call
// parses the head.
std::optional<HeadOutcome> HeadReader::end_line(std::string_view received, std::size_t end) {
    const std::string_view line = received.substr(line_start_, end - line_start_);
    // A bare LF counts as blank so that such a head ends here and is refused by parse_head(), not
    // waited on.
    const bool blank = line == "\r\n" || line == "\n";
    line_start_ = end;
    // Zero means no request line yet; a real end is at least 1.
    if (request_line_end_ == 0) {
        if (end > limits_.request_line) return std::unexpected(request_line_too_long(limits_));
        // Blank lines before a request are left over from an earlier one.
        if (line == "\r\n") {
            head_start_ = end;
            return std::nullopt;
        }
        request_line_end_ = end;
        return std::nullopt;
    }
    if (end - request_line_end_ > limits_.fields_total || line.size() > limits_.field_line ||
        (!blank && ++fields_ > limits_.field_count))
        return std::unexpected(header_too_large(limits_));
    if (!blank) return std::nullopt;
    auto head = parse_head(received.substr(head_start_, end - head_start_));
    // Counted from the start of the buffer, skipped blank lines included, so it tells where the
    // body begins; parse_head() saw only the part from head_start_.
    if (head) head->size = end;
    return head;
}

}  // namespace vq
