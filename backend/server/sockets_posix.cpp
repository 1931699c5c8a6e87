// BSD sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "server/sockets.h"

namespace vq {
namespace {

// An interrupted call counts as would-block, so receive_some and send_some report a signal as "try
// later" and not as a broken connection.
bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// For a family other than IPv4 or IPv6 the text is empty and `port` keeps the value the caller
// gave it.
std::string ip_text(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    } else if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    }
    return text;
}

}  // namespace

Status start_socket_system() {
    return {};
}

// A negative number means no socket, so passing the result of a failed accept simply leaves this
// empty.
void OwnedSocket::reset(int socket) {
    if (socket_ >= 0) ::close(socket_);
    socket_ = socket;
}

// With port 0 the system picks a free port, which is why the listener's port is read back from the
// bound socket and not copied from the argument.
Result<Listener> listen_on(const std::string& address, int port, int backlog) {
    const std::string where = "cannot listen on " + address + ":" + std::to_string(port) + ": ";
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool v6 = address.find(':') != std::string::npos;
    if (v6) {
        auto& v6_address = reinterpret_cast<sockaddr_in6&>(storage);
        v6_address.sin6_family = AF_INET6;
        v6_address.sin6_port = htons(std::uint16_t(port));
        if (inet_pton(AF_INET6, address.c_str(), &v6_address.sin6_addr) != 1)
            return fail(FailureKind::system, where + "not an IPv6 address");
        length = sizeof v6_address;
    } else {
        auto& v4_address = reinterpret_cast<sockaddr_in&>(storage);
        v4_address.sin_family = AF_INET;
        v4_address.sin_port = htons(std::uint16_t(port));
        if (inet_pton(AF_INET, address.c_str(), &v4_address.sin_addr) != 1)
            return fail(FailureKind::system, where + "not an IPv4 address");
        length = sizeof v4_address;
    }
    OwnedSocket socket(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return fail(FailureKind::system, where + std::strerror(errno));
    // Kept apart because `socket` is moved into the listener before getsockname needs the
    // descriptor.
    const int fd = socket.get();
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Without this, listening on "::" could take the port's IPv4 side as well.
    if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // listen runs only if bind succeeded, so errno belongs to whichever of the two failed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(fd, backlog) != 0)
        return fail(FailureKind::system, where + std::strerror(errno));
    Listener listener{std::move(socket), 0};
    // getsockname reads this as the room available and overwrites it with the size used. If the
    // call fails, the listener's port stays 0.
    length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
        ip_text(storage, listener.port);
    return listener;
}

AcceptOutcome accept_connection(int listener, OwnedSocket& accepted) {
    accepted.reset(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted) {
        // The interrupted call or the client that left early says nothing about the rest of the
        // queue, so the caller can accept again at once.
        if (errno == EINTR || errno == ECONNABORTED) return AcceptOutcome::retry;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return AcceptOutcome::none_waiting;
        return AcceptOutcome::out_of_resources;
    }
    // Turns off Nagle's algorithm, so a short write is not held back until earlier data is
    // acknowledged.
    const int one = 1;
    ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return AcceptOutcome::accepted;
}

// Returns the byte count, 0 once the peer has ended its sending side, or one of the two IO_ codes.
std::ptrdiff_t receive_some(int socket, char* buffer, std::size_t size) {
    const ssize_t got = ::recv(socket, buffer, size, 0);
    if (got >= 0) return got;
    return would_block(errno) ? IO_WOULD_BLOCK : IO_FAILED;
}

std::ptrdiff_t send_some(int socket, std::string_view bytes) {
    // May take only part of `bytes`; the count says how much. MSG_NOSIGNAL turns a write to a
    // closed connection into an error, where SIGPIPE would by default end the process.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    return would_block(errno) ? IO_WOULD_BLOCK : IO_FAILED;
}

void shutdown_sending(int socket) {
    ::shutdown(socket, SHUT_WR);
}

// The two lookups are independent: if one fails, its fields keep their defaults and the other is
// still filled in.
SocketAddresses addresses_of(int socket) {
    SocketAddresses addresses;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addresses.remote_ip = ip_text(address, addresses.remote_port);
    length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addresses.local_ip = ip_text(address, addresses.local_port);
    return addresses;
}

// False means poll itself failed. A time-out returns true with every `ready` false; an
// interruption also returns true, but leaves the `ready` flags as they were.
bool wait_for_sockets(std::span<SocketWait> sockets, int timeout_ms) {
    thread_local std::vector<pollfd> fds;  // no allocation per wait
    fds.clear();
    for (const SocketWait& wait : sockets)
        fds.push_back({wait.socket, short(wait.for_writing ? POLLOUT : POLLIN), 0});
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) return errno == EINTR;
    // Errors and hang-ups set revents without being asked for, so `ready` can also mean that the
    // next read or write will report a failure.
    for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = fds[i].revents != 0;
    return true;
}

}  // namespace vq
