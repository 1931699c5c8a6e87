/*
 * Writes HTTP requests as plain text and exchanges them over a non-blocking socket, with poll
 * doing the waiting. Whatever arrives is appended to one buffer, received_, and parse_answer
 * recognises whole answers at its front. Sending and reading share that buffer, so an answer that
 * comes in while a request is still going out is there for read_answers afterwards. Once closed_
 * is set, nothing more is read, but buffered answers can still be taken. raw_exchange runs the
 * whole sequence of open, send and read for a single request.
 */
#include "e2e/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/text.h"
#include "e2e/programs.h"

namespace vq::e2e {
namespace {

// Limits one send call, so that a large request is interrupted regularly to look for an early
// answer.
constexpr std::size_t SEND_CHUNK = 256 * 1024;

// Rounds up, so 0.4 ms left becomes 1 and not 0, which would make the callers spin on poll. A
// deadline already past gives 0, because poll takes a negative timeout as waiting forever.
int milliseconds_until(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return int(std::max<std::int64_t>(0, left.count()));
}

// size is the number of bytes to drop from the front of the buffer, interim answers before the
// final one included.
struct Parsed {
    RawAnswer answer;
    std::size_t size = 0;
};

// The first whole answer at the front of `bytes`; interim 1xx answers are skipped.
std::optional<Parsed> parse_answer(std::string_view bytes, bool head) {
    std::size_t skipped = 0;
    for (;;) {
        const auto end = bytes.find("\r\n\r\n", skipped);
        if (end == std::string_view::npos) return std::nullopt;
        const auto lines = text::split(bytes.substr(skipped, end - skipped), '\n');
        Parsed parsed;
        const std::string_view status_line = text::trim(lines.front());
        // The 12 characters are the 9 of "HTTP/1.1 " plus a three-digit status. Anything else is
        // reported like an incomplete answer, so a reader goes on until the connection closes or
        // the deadline passes.
        if (!status_line.starts_with("HTTP/1.1 ") || status_line.size() < 12) return std::nullopt;
        parsed.answer.status = int(text::parse_u32(status_line.substr(9, 3)).value_or(0));
        // A 100 or 103 has no body, so the next answer starts right after its blank line.
        if (parsed.answer.status / 100 == 1) {
            skipped = end + 4;
            continue;
        }
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].find(':');
            if (colon == std::string_view::npos) continue;
            parsed.answer.headers.emplace_back(text::trim(lines[i].substr(0, colon)),
                                               text::trim(lines[i].substr(colon + 1)));
        }
        const std::size_t body_start = end + 4;
        // The answer to a HEAD may state the length a GET would have; counting it would mean
        // waiting for bytes that never come. Without a Content-Length the body is taken as empty,
        // and chunked bodies are not decoded.
        const auto length =
            head ? 0 : text::parse_u32(parsed.answer.header("Content-Length")).value_or(0);
        // With the blank line found at 80 and a length of 10, the body starts at 84 and 94 bytes
        // must be there. Until then the caller has to receive more and parse again from the start.
        if (bytes.size() < body_start + length) return std::nullopt;
        parsed.answer.body = bytes.substr(body_start, length);
        parsed.size = body_start + length;
        return parsed;
    }
}

}  // namespace

std::string RawAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::iequals(key, name)) return value;
    return "";
}

// more_header must consist of whole lines, each ending in "\r\n". No Content-Length is added for
// the body, so a test that wants one passes it there.
std::string http_request(int port, std::string_view method, std::string_view target,
                         std::string_view more_header, std::string_view body, Secret secret) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (secret == Secret::sent) text += authorization_field(port);
    text += more_header;
    text += "\r\n";
    text += body;
    return text;
}

Result<RawConnection> RawConnection::open(int port, int receive_buffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(FailureKind::system, std::string("socket: ") + std::strerror(errno));
    // Takes ownership of the descriptor at once, so the failure returns below close it.
    RawConnection connection(fd);
    // Before the connect, so that the window the server sees is this small.
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a non-blocking socket EINPROGRESS is the normal result; the outcome is picked up by the
    // poll and SO_ERROR below.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS)
        return fail(FailureKind::system, std::string("connect: ") + std::strerror(errno));
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, 5000) != 1)
        return fail(FailureKind::system, "connect: no connection within 5 s");
    // A refused connect also makes the socket ready, so poll alone cannot tell success from
    // failure.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0)
        return fail(FailureKind::system, std::string("connect: ") + std::strerror(error));
    return connection;
}

// fd_ already holds -1 from its initializer, so the assignment finds nothing to close.
RawConnection::RawConnection(RawConnection&& other) noexcept {
    *this = std::move(other);
}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // Leaves -1 behind, so the moved-from object's destructor does not close the descriptor a
        // second time.
        fd_ = std::exchange(other.fd_, -1);
        received_ = std::move(other.received_);
        closed_ = other.closed_;
    }
    return *this;
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::receive(int wait_ms, std::size_t at_most) {
    if (closed_) return false;
    pollfd readable{fd_, POLLIN, 0};
    // Nothing arriving in time is not a close, hence true. Callers keep track of their deadline
    // themselves.
    if (::poll(&readable, 1, wait_ms) <= 0) return true;
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, at_most), 0);
    if (got > 0) received_.append(buffer, std::size_t(got));
    // recv gives 0 when the server has ended its side. EAGAIN and EINTR only mean trying again;
    // other errors, such as a reset, count as closed.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) closed_ = true;
    return !closed_;
}

Status RawConnection::send(std::string_view bytes, SteadyClock::time_point deadline) {
    while (!bytes.empty()) {
        if (closed_ || parse_answer(received_, false)) return {};
        // Waits for both directions, because a server blocked on writing its answer might stop
        // reading, and then neither side would get on.
        pollfd both{fd_, POLLIN | POLLOUT, 0};
        if (::poll(&both, 1, milliseconds_until(deadline)) <= 0)
            return fail(FailureKind::system, "could not send the request in time");
        if (both.revents & (POLLIN | POLLHUP | POLLERR)) receive(0);
        if (!(both.revents & POLLOUT)) continue;
        const ssize_t sent =
            ::send(fd_, bytes.data(), std::min(bytes.size(), SEND_CHUNK), MSG_NOSIGNAL);
        if (sent > 0) bytes.remove_prefix(std::size_t(sent));
        // The server has gone, which is no failure here: read_answers decides whether a full
        // answer arrived before that. MSG_NOSIGNAL makes this an error code instead of a SIGPIPE
        // that would end the test program.
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) return {};
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return fail(FailureKind::system, std::string("send: ") + std::strerror(errno));
    }
    return {};
}

Result<std::vector<RawAnswer>> RawConnection::read_answers(std::size_t count,
                                                           SteadyClock::time_point deadline,
                                                           bool head) {
    std::vector<RawAnswer> answers;
    while (answers.size() < count) {
        // Parsing comes before the closed and deadline checks, so answers already buffered still
        // count after either.
        if (auto parsed = parse_answer(received_, head)) {
            // Removes just this answer; bytes of the next pipelined one stay for the following
            // round.
            received_.erase(0, parsed->size);
            answers.push_back(std::move(parsed->answer));
            continue;
        }
        if (closed_)
            return fail(FailureKind::system, "the server closed the connection after " +
                                                 std::to_string(answers.size()) +
                                                 " answers; then received: '" + received_ + "'");
        if (SteadyClock::now() >= deadline)
            return fail(FailureKind::system,
                        "only " + std::to_string(answers.size()) + " answers in time");
        receive(milliseconds_until(deadline));
    }
    return answers;
}

// Data that arrives during the wait ends a receive early, hence the loop; it is kept in received_.
bool RawConnection::wait_closed(SteadyClock::time_point deadline) {
    while (!closed_ && SteadyClock::now() < deadline) receive(milliseconds_until(deadline));
    return closed_;
}

// Relies on the non-blocking socket, where send fails instead of waiting once the buffers are
// full. That failure is the only way out, so request must not be empty.
std::size_t RawConnection::send_until_full(std::string_view request) {
    std::size_t sent_requests = 0;
    for (;;) {
        std::string_view rest = request;
        while (!rest.empty()) {
            const ssize_t sent = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            // If the system takes 250 bytes of a 100-byte request, two went out whole and 50 bytes
            // of a third remain, so the result is 3. At exactly 200 bytes it is 2.
            if (sent <= 0) return sent_requests + (rest.size() < request.size() ? 1 : 0);
            rest.remove_prefix(std::size_t(sent));
        }
        ++sent_requests;
    }
}

// Does a single recv, which also stops at 65536 bytes however large the limit is.
bool RawConnection::receive_at_most(std::size_t bytes, int wait_ms) {
    return receive(wait_ms, bytes);
}

Result<RawAnswer> raw_exchange(int port, std::string_view request,
                               std::chrono::milliseconds timeout) {
    // Fixed before connecting, so time spent in open is taken from what sending and reading may
    // use.
    const auto deadline = SteadyClock::now() + timeout;
    auto connection = RawConnection::open(port);
    if (!connection) return std::unexpected(connection.error());
    if (auto sent = connection->send(request, deadline); !sent)
        return std::unexpected(sent.error());
    auto answers = connection->read_answers(1, deadline, request.starts_with("HEAD "));
    if (!answers) return std::unexpected(answers.error());
    return std::move(answers->front());
}

}  // namespace vq::e2e
