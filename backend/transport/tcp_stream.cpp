// TCP through POSIX sockets.
#include "transport/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/unique_fd.h"
#include "transport/posix_io.h"

namespace vq {

namespace {

// Whole seconds go into tv_sec and only the remainder into tv_usec, which must stay below one
// million. 1500 ms becomes 1 s and 500000 us; 240 ms becomes 0 s and 240000 us.
timeval to_timeval(Millis timeout) {
    // Zero would mean "wait forever" to the socket; the shortest real wait
    // stands in for it.
    if (timeout < Millis(1)) timeout = Millis(1);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds);
    return {.tv_sec = time_t(seconds.count()), .tv_usec = suseconds_t(micros.count())};
}

// The failure carries only the system's reason; open_tcp_stream puts in front which of the two
// time-outs could not be set.
Status set_socket_timeout(int fd, int option, Millis timeout) {
    timeval value = to_timeval(timeout);
    if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0)
        return fail(FailureKind::device, posix::last_error_text());
    return {};
}

// Owns a connected socket that connect_address has put back into blocking mode; write_all depends
// on that mode. The clock is held by reference, so it must outlive the stream.
class TcpStream final : public ByteStream {
public:
    TcpStream(UniqueFd fd, Millis read_timeout, Clock& clock)
        : fd_(std::move(fd)), clock_(clock), timeout_(read_timeout) {}

    ReadResult read(char* buffer, std::size_t capacity) override {
        // The socket blocks for writes; the receive itself must not.
        return posix::read_when_ready(fd_.get(), buffer, capacity, timeout_, clock_,
                                      [](int fd, char* into, std::size_t size) {
                                          // Readiness from poll() is no promise that bytes are
                                          // still there. MSG_DONTWAIT then yields EAGAIN at once,
                                          // where a plain recv() would block by the socket's own
                                          // time-out and not by timeout_.
                                          return ::recv(fd, into, size, MSG_DONTWAIT);
                                      },
                                      {.is_error = false, .hang_up_text = {}});
    }

    // send() may take only part of the bytes, so the view shrinks until nothing is left: if 6 of
    // 15 bytes are taken, the next round offers 9. The write time-out bounds each send(), not the
    // whole loop, and after a failure some bytes may already have gone out. Empty input succeeds
    // without a system call.
    Status write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE, which ends the process by default. With it the case arrives as an ordinary
            // errno.
            ssize_t count = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count > 0) {
                bytes.remove_prefix(std::size_t(count));
                continue;
            }
            if (count == 0) return fail(FailureKind::device, "the connection accepted zero bytes");
            if (errno == EINTR) continue;
            // On a blocking socket these codes mean that SO_SNDTIMEO ran out.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return fail(FailureKind::device, "write timed out");
            return fail(FailureKind::device, posix::last_error_text());
        }
        return {};
    }

    // TCP hands written bytes to the network by itself (no-delay is on).
    Status flush() override { return {}; }

    // Reads wait in poll() for timeout_ and never block in recv(), so the
    // socket's own receive time-out needs no change (a system call per
    // exchange saved).
    Status set_timeout(Millis timeout) override {
        // Zero is accepted; a negative value is refused and leaves the former time-out in force.
        if (timeout < Millis(0)) return fail(FailureKind::device, "negative time-out");
        timeout_ = timeout;
        return {};
    }

    Millis timeout() const override { return timeout_; }

private:
    UniqueFd fd_;
    Clock& clock_;
    Millis timeout_;
};

// Owns the resolver's list, so every return path of open_tcp_stream frees it. A copy would free
// the same list twice; pass it by reference.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head) ::freeaddrinfo(head);
    }
};

// The target is split first, so a malformed one fails before the system resolver is asked.
Status resolve(const std::string& target, AddressList& addresses) {
    auto host_port = split_host_port(target);
    if (!host_port) return fail(host_port.error());
    addrinfo hints{};
    // AF_UNSPEC admits both IPv4 and IPv6 results. SOCK_STREAM keeps an address from being listed
    // again for other socket types, which would make the connect loop try it more than once.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    int rc =
        ::getaddrinfo(host_port->host.c_str(), host_port->port.c_str(), &hints, &addresses.head);
    // EAI_SYSTEM is the one code whose reason lies in errno; the others have their text in
    // gai_strerror().
    if (rc == EAI_SYSTEM) return fail(FailureKind::device, posix::last_error_text());
    if (rc != 0) return fail(FailureKind::device, ::gai_strerror(rc));
    return {};
}

// Connects one address; the failure text is the system's reason.
Result<UniqueFd> connect_address(const addrinfo& address, Millis timeout, Clock& clock) {
    // The socket starts non-blocking because a blocking connect() would wait as long as the system
    // likes, not for `timeout`. SOCK_CLOEXEC keeps it out of programs the process starts.
    UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
    if (!fd) return fail(FailureKind::device, posix::last_error_text());
    if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return fail(FailureKind::device, posix::last_error_text());
        auto wait = posix::wait_for(fd.get(), POLLOUT, timeout, clock);
        if (wait.readiness == posix::Readiness::timed_out)
            return fail(FailureKind::device, posix::errno_text(ETIMEDOUT));
        if (wait.readiness == posix::Readiness::failed)
            return fail(FailureKind::device, posix::errno_text(wait.error_number));
        int error = 0;
        socklen_t length = sizeof error;
        // Writability only says that the attempt has ended. A refused connection wakes the poll as
        // well, and SO_ERROR tells success (0) from the reason for the failure.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return fail(FailureKind::device, posix::last_error_text());
        if (error != 0) return fail(FailureKind::device, posix::errno_text(error));
    }
    // Writes block (bounded by the write time-out); reads wait in poll().
    int flags = ::fcntl(fd.get(), F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags are written back as they were read.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(FailureKind::device, posix::last_error_text());
    return fd;
}

}  // namespace

Result<std::unique_ptr<ByteStream>> open_tcp_stream(const std::string& target,
                                                    const TcpTimeouts& timeouts, Clock& clock) {
    AddressList addresses;
    if (auto resolved = resolve(target, addresses); !resolved)
        return fail(FailureKind::device,
                    "Resolve TCP address " + target + " failed: " + resolved.error().text);

    // Reported when the resolver's list is empty. Otherwise each failed address overwrites it, so
    // the message names the last cause only.
    std::string last_connect_error = "no resolved address";
    UniqueFd fd;
    // The connect time-out counts per address: three silent addresses at 1500 ms can take about
    // 4.5 s before the call fails.
    for (const addrinfo* address = addresses.head; address && !fd; address = address->ai_next) {
        auto connected = connect_address(*address, timeouts.connect, clock);
        if (connected)
            fd = std::move(*connected);
        else
            last_connect_error = connected.error().text;
    }
    if (!fd)
        return fail(FailureKind::device,
                    "TCP connect to " + target + " failed: " + last_connect_error);

    if (auto set = set_socket_timeout(fd.get(), SO_RCVTIMEO, timeouts.read); !set)
        return fail(set.error().prefixed("TCP read timeout setup failed: "));
    // This limit is what ends a blocked send() in write_all. A failure here gives up the whole
    // open; the remaining addresses are not tried.
    if (auto set = set_socket_timeout(fd.get(), SO_SNDTIMEO, timeouts.write); !set)
        return fail(set.error().prefixed("TCP write timeout setup failed: "));
    int on = 1;
    // Commands are a few bytes each; without no-delay they could wait for an
    // acknowledgement. A socket that refuses it still works, only slower.
    (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    return std::make_unique<TcpStream>(std::move(fd), timeouts.read, clock);
}

}  // namespace vq
