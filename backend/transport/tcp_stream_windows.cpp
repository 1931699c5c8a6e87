// TCP through Winsock, to the contract of tcp_stream.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "base/windows_text.h"
#include "transport/tcp_stream.h"

namespace vq {

namespace {

using windows::error_text;

// Reads the calling thread's last Winsock error, so it has to run before another Winsock call can
// replace that value.
std::string last_socket_error_text() {
    return error_text(std::uint32_t(::WSAGetLastError()));
}

// Winsock is started once for the process and left running until it ends.
Status start_winsock() {
    // The static is initialised once, even when several threads arrive together. Later calls reuse
    // the stored result, so a failed start stays failed for the life of the process.
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // WSAStartup returns its error code directly; WSAGetLastError() cannot be relied on before
    // Winsock has started.
    if (started != 0) return fail(FailureKind::device, error_text(std::uint32_t(started)));
    return {};
}

// Closes the socket on the early returns of connect_address and open_tcp_stream. INVALID_SOCKET
// marks the empty state, in which the destructor does nothing.
struct SocketCloser {
    SOCKET socket = INVALID_SOCKET;
    explicit SocketCloser(SOCKET s) : socket(s) {}
    ~SocketCloser() {
        if (socket != INVALID_SOCKET) ::closesocket(socket);
    }
    // Empties the source so that only one of the two objects closes the socket. connect_address
    // needs this move to return its socket inside a Result.
    SocketCloser(SocketCloser&& other) noexcept
        : socket(std::exchange(other.socket, INVALID_SOCKET)) {}
    SocketCloser& operator=(SocketCloser&&) = delete;
    // Hands the socket to the caller, who must close it from then on.
    SOCKET release() { return std::exchange(socket, INVALID_SOCKET); }
};

// A negative remainder must become 0, because WSAPoll takes a negative time-out as "wait without
// limit". Values beyond the range of int are cut to INT_MAX.
int poll_milliseconds(Millis left) {
    return int(std::clamp<Millis::rep>(left.count(), 0, INT_MAX));
}

// After `failed` the reason is still in WSAGetLastError(), and callers fetch it before any other
// socket call.
enum class Readiness { ready, timed_out, failed };

// Waits until `events` are possible or `timeout` passes (by `clock`).
Readiness wait_for(SOCKET socket, short events, Millis timeout, Clock& clock) {
    const MonoTime start = clock.now();
    for (;;) {
        // Recomputed in every round so that an interruption does not restart the wait: with a 240
        // ms time-out interrupted after 100 ms, the next poll gets 140 ms.
        const auto left = timeout - std::chrono::duration_cast<Millis>(clock.since(start));
        WSAPOLLFD entry{.fd = socket, .events = events, .revents = 0};
        const int ready = ::WSAPoll(&entry, 1, poll_milliseconds(left));
        // An error or hang-up on the socket also counts as ready. The caller's next step, recv()
        // or the SO_ERROR query, finds out which it was.
        if (ready > 0) return Readiness::ready;
        if (ready == 0) return Readiness::timed_out;
        if (::WSAGetLastError() != WSAEINTR) return Readiness::failed;
    }
}

// Winsock takes these time-outs as a DWORD of milliseconds, not as a timeval.
Status set_socket_timeout(SOCKET socket, int option, Millis timeout) {
    // Zero would mean "wait forever" to the socket; the shortest real wait
    // stands in for it.
    const DWORD value = DWORD(std::max<Millis::rep>(timeout.count(), 1));
    if (::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                     sizeof value) != 0)
        return fail(FailureKind::device, last_socket_error_text());
    return {};
}

// FIONBIO takes the opposite sense: 1 switches blocking off and 0 switches it on.
Status set_blocking(SOCKET socket, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    if (::ioctlsocket(socket, FIONBIO, &non_blocking) != 0)
        return fail(FailureKind::device, last_socket_error_text());
    return {};
}

// Owns the raw socket handle and closes it when destroyed, which is why copying is deleted: two
// copies would close the same handle. The clock is only referenced and must outlive the stream.
class TcpStream final : public ByteStream {
public:
    TcpStream(SOCKET socket, Millis read_timeout, Clock& clock)
        : socket_(socket), clock_(clock), timeout_(read_timeout) {}
    ~TcpStream() override { ::closesocket(socket_); }
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    ReadResult read(char* buffer, std::size_t capacity) override {
        ReadResult result;
        // With no room in the buffer recv() could return 0, which would look like a closed
        // connection.
        if (capacity == 0) return error("empty read buffer");
        const Readiness readiness = wait_for(socket_, POLLRDNORM, timeout_, clock_);
        // The result goes back as constructed, which stands for a time-out.
        if (readiness == Readiness::timed_out) return result;
        if (readiness == Readiness::failed) return error(last_socket_error_text());
        // The socket is in blocking mode, but after a successful wait recv() returns what has
        // arrived without waiting for the buffer to fill. Its length is an int, so larger
        // capacities are capped.
        const int count = ::recv(socket_, buffer, int(std::min<std::size_t>(capacity, INT_MAX)), 0);
        if (count < 0) return error(last_socket_error_text());
        // Zero: the peer closed the connection.
        result.outcome = ReadOutcome::data;
        result.count = std::size_t(count);
        return result;
    }

    // Sends in rounds, because send() takes an int length and may accept fewer bytes than offered.
    // The time-out applies to each send(), and a failure can come after part of the bytes has gone
    // out. Empty input succeeds at once.
    Status write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            const int size = int(std::min<std::size_t>(bytes.size(), INT_MAX));
            const int count = ::send(socket_, bytes.data(), size, 0);
            if (count > 0) {
                bytes.remove_prefix(std::size_t(count));
                continue;
            }
            if (count == 0) return fail(FailureKind::device, "the connection accepted zero bytes");
            // This is how Winsock reports that SO_SNDTIMEO ran out on a blocking send().
            if (::WSAGetLastError() == WSAETIMEDOUT)
                return fail(FailureKind::device, "write timed out");
            return fail(FailureKind::device, last_socket_error_text());
        }
        return {};
    }

    // TCP hands written bytes to the network by itself (no-delay is on).
    Status flush() override { return {}; }

    Status set_timeout(Millis timeout) override {
        if (timeout < Millis(0)) return fail(FailureKind::device, "negative time-out");
        // The socket is changed first, so when that fails timeout() still reports the old value. A
        // time-out of 0 becomes 1 ms on the socket, while timeout_ keeps the 0 and makes the poll
        // in read() return at once.
        if (auto set = set_socket_timeout(socket_, SO_RCVTIMEO, timeout); !set) return set;
        timeout_ = timeout;
        return {};
    }

    Millis timeout() const override { return timeout_; }

private:
    static ReadResult error(std::string text) {
        ReadResult result;
        result.outcome = ReadOutcome::error;
        result.error = std::move(text);
        return result;
    }

    SOCKET socket_;
    Clock& clock_;
    Millis timeout_;
};

// Pairs GetAddrInfoW with FreeAddrInfoW on every return path. It must not be copied, or the list
// would be freed twice.
struct AddressList {
    addrinfoW* head = nullptr;
    ~AddressList() {
        if (head) ::FreeAddrInfoW(head);
    }
};

Status resolve(const std::string& target, AddressList& addresses) {
    auto host_port = split_host_port(target);
    if (!host_port) return fail(host_port.error());
    // The resolver call below is the first on the way to a connection that needs Winsock, so
    // starting it here also serves the socket calls that follow. A malformed target fails before
    // this point.
    if (auto started = start_winsock(); !started) return started;
    addrinfoW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    const int rc =
        ::GetAddrInfoW(windows::to_wide(host_port->host).c_str(),
                       windows::to_wide(host_port->port).c_str(), &hints, &addresses.head);
    // The return value is itself a Winsock error code, so it goes straight to error_text.
    if (rc != 0) return fail(FailureKind::device, error_text(std::uint32_t(rc)));
    return {};
}

// Connects one address; the failure text is the system's reason.
Result<SocketCloser> connect_address(const addrinfoW& address, Millis timeout, Clock& clock) {
    // The last flag keeps child processes from inheriting the handle, which would hold the
    // connection open after this process closed its own.
    SocketCloser socket(::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                                     nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.socket == INVALID_SOCKET) return fail(FailureKind::device, last_socket_error_text());
    // Must come before connect(), which would otherwise block for the system's own time and ignore
    // `timeout`.
    if (auto set = set_blocking(socket.socket, false); !set) return std::unexpected(set.error());
    if (::connect(socket.socket, address.ai_addr, int(address.ai_addrlen)) != 0) {
        // WSAEWOULDBLOCK means that the attempt is under way; other codes are final.
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return fail(FailureKind::device, last_socket_error_text());
        const Readiness readiness = wait_for(socket.socket, POLLWRNORM, timeout, clock);
        if (readiness == Readiness::timed_out)
            return fail(FailureKind::device, error_text(WSAETIMEDOUT));
        if (readiness == Readiness::failed)
            return fail(FailureKind::device, last_socket_error_text());
        int error = 0;
        int length = sizeof error;
        // The poll only tells that the attempt has ended; the pending socket error tells how, with
        // 0 for a connection that stands.
        if (::getsockopt(socket.socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                         &length) != 0)
            return fail(FailureKind::device, last_socket_error_text());
        if (error != 0) return fail(FailureKind::device, error_text(std::uint32_t(error)));
    }
    // Writes block (bounded by the write time-out); reads wait in WSAPoll().
    if (auto set = set_blocking(socket.socket, true); !set) return std::unexpected(set.error());
    return socket;
}

}  // namespace

Result<std::unique_ptr<ByteStream>> open_tcp_stream(const std::string& target,
                                                    const TcpTimeouts& timeouts, Clock& clock) {
    AddressList addresses;
    if (auto resolved = resolve(target, addresses); !resolved)
        return fail(FailureKind::device,
                    "Resolve TCP address " + target + " failed: " + resolved.error().text);

    std::string last_connect_error = "no resolved address";
    SocketCloser socket(INVALID_SOCKET);
    // Stops at the first address that connects. Each attempt gets the full connect time-out, so
    // the total wait grows with the number of addresses.
    for (const addrinfoW* address = addresses.head; address && socket.socket == INVALID_SOCKET;
         address = address->ai_next) {
        auto connected = connect_address(*address, timeouts.connect, clock);
        // Move assignment is deleted, so the handle is released from one closer and stored in the
        // other, which then closes it if a later step fails.
        if (connected)
            socket.socket = connected->release();
        else
            last_connect_error = connected.error().text;
    }
    if (socket.socket == INVALID_SOCKET)
        return fail(FailureKind::device,
                    "TCP connect to " + target + " failed: " + last_connect_error);

    if (auto set = set_socket_timeout(socket.socket, SO_RCVTIMEO, timeouts.read); !set)
        return fail(set.error().prefixed("TCP read timeout setup failed: "));
    if (auto set = set_socket_timeout(socket.socket, SO_SNDTIMEO, timeouts.write); !set)
        return fail(set.error().prefixed("TCP write timeout setup failed: "));
    // Commands are a few bytes each; without no-delay they could wait for an
    // acknowledgement. A socket that refuses it still works, only slower.
    const BOOL on = TRUE;
    (void)::setsockopt(socket.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                       sizeof on);

    // From here on the stream closes the socket; the emptied closer does nothing at the end of the
    // function.
    return std::make_unique<TcpStream>(socket.release(), timeouts.read, clock);
}

}  // namespace vq
