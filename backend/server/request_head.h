#pragma once
// The head of an HTTP/1.1 request (request line and header fields), read
// from the bytes a connection has received so far. It is checked before any
// handler sees the request, with hard limits on every size, so that no
// request makes the server hold more than a few kilobytes of head.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq {

struct HeadLimits {
    std::size_t request_line = 8192;   // bytes, line end included
    std::size_t field_line = 8192;     // bytes of one header field, line end included
    std::size_t fields_total = 32768;  // bytes of all header fields, blank line included
    std::size_t field_count = 100;
};

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// An answer given instead of running a request: an HTTP status and the
// error envelope's title and details.
struct Refusal {
    int status = 400;
    std::string title;
    std::string details;
    HeaderFields headers{};  // extra answer headers, such as Allow
};

struct RequestHead {
    std::string method;
    std::string target;
    std::string version;
    HeaderFields fields;   // in order; values without surrounding blanks
    std::size_t size = 0;  // bytes of the head as received, blank line included

    // The first field of that name (any letter case), or nothing.
    std::optional<std::string_view> field(std::string_view name) const;
    std::size_t field_count(std::string_view name) const;
    // The target's path with percent-escapes decoded, as routes see it.
    std::string decoded_path() const;
    // The head written out again from what was parsed, without the fields
    // named in `leave_out`: what reaches the handlers is what was checked.
    std::string serialise(std::string_view leave_out) const;
};

using HeadOutcome = std::expected<RequestHead, Refusal>;

// Finds the end of the head in the bytes received so far and enforces the
// limits while it is still arriving. It remembers how far it has looked, so
// a head that trickles in byte by byte is scanned once, not once per byte.
class HeadReader {
public:
    explicit HeadReader(HeadLimits limits = {}) : limits_(limits) {}

    // Nothing while more bytes are needed; then the head or the refusal.
    // `received` must begin with the request and only ever grow between calls.
    std::optional<HeadOutcome> read(std::string_view received);
    // Forget the request read so far; the next one starts at offset 0.
    void reset();

private:
    std::optional<HeadOutcome> end_line(std::string_view received, std::size_t end);

    HeadLimits limits_;
    std::size_t scanned_ = 0;
    std::size_t line_start_ = 0;
    std::size_t head_start_ = 0;        // after blank lines left over from an earlier request
    std::size_t request_line_end_ = 0;  // 0 until the request line is complete
    std::size_t fields_ = 0;
};

// Parses a complete head: the bytes up to and including its blank line.
HeadOutcome parse_head(std::string_view bytes);

// The length of the body the head announces: its Content-Length, or 0
// without one (so a POST without a length has an empty body). Bodies sent
// with Transfer-Encoding are refused (411); malformed or conflicting lengths
// too (400).
std::expected<std::uint64_t, Refusal> announced_body_length(const RequestHead& head);

}  // namespace vq
