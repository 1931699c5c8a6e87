// Winsock. Socket handles are kernel handles, small enough for an int.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "base/windows_text.h"
#include "server/sockets.h"

namespace vq {
namespace {

// Winsock keeps the error per thread and a later call may replace it, so this has to run right
// after the call that failed.
std::string last_error_text() {
    return windows::error_text(std::uint32_t(::WSAGetLastError()));
}

// Going through unsigned prevents sign extension: an int holding the bits 0x80000000 becomes that
// same value in a 64-bit SOCKET, not 0xFFFFFFFF80000000.
SOCKET handle(int socket) {
    return SOCKET(unsigned(socket));
}

bool set_non_blocking(SOCKET socket) {
    u_long non_blocking = 1;
    return ::ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

// Any family but IPv4 and IPv6 gives empty text and leaves `port` alone.
std::string ip_text(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        auto v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    } else if (address.ss_family == AF_INET) {
        auto v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    }
    return text;
}

}  // namespace

// Started once for the process and left running until it ends.
Status start_socket_system() {
    // The static's initializer runs once even if several threads arrive together, and its result
    // is kept: after a failed start every later call reports the same error.
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on when the
    // start has failed.
    if (started != 0)
        return fail(FailureKind::system, "cannot start Winsock: " + windows::error_text(started));
    return {};
}

// Sockets are released with closesocket, as they are not C runtime file descriptors.
void OwnedSocket::reset(int socket) {
    if (socket_ >= 0) ::closesocket(handle(socket_));
    socket_ = socket;
}

Result<Listener> listen_on(const std::string& address, int port, int backlog) {
    const std::string where = "cannot listen on " + address + ":" + std::to_string(port) + ": ";
    // Comes before the address parsing because inet_pton is itself a Winsock call and fails until
    // the library is started.
    if (auto started = start_socket_system(); !started) return std::unexpected(started.error());
    sockaddr_storage storage{};
    int length = 0;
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
    // The no-inherit flag keeps child processes from holding a copy of the handle, which would
    // keep the port in use after this process closes it.
    const SOCKET raw = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (raw == INVALID_SOCKET) return fail(FailureKind::system, where + last_error_text());
    OwnedSocket socket{int(raw)};
    // Another program may not take the port over while it is ours.
    const BOOL one = TRUE;
    ::setsockopt(raw, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                 sizeof one);
    // Keeps an IPv6 listener off IPv4 traffic, whatever the system's default is.
    if (v6)
        ::setsockopt(raw, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one),
                     sizeof one);
    // The chain stops at the first failure, so the error text describes that step. A listener that
    // cannot be made non-blocking is refused too, as accept_connection could then stall its
    // caller.
    if (::bind(raw, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(raw, backlog) != 0 || !set_non_blocking(raw))
        return fail(FailureKind::system, where + last_error_text());
    // `raw` still names the same open socket after the move, so getsockname can use it.
    Listener listener{std::move(socket), 0};
    // Set again to the full buffer size, since getsockname takes the capacity in and gives the
    // used size back. The port read here is the real one even when 0 was asked for.
    length = sizeof storage;
    if (::getsockname(raw, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
        ip_text(storage, listener.port);
    return listener;
}

AcceptOutcome accept_connection(int listener, OwnedSocket& accepted) {
    // Compared with INVALID_SOCKET while still a SOCKET; only a valid handle is narrowed to int.
    const SOCKET raw = ::accept(handle(listener), nullptr, nullptr);
    if (raw == INVALID_SOCKET) {
        accepted.reset();
        const int error = ::WSAGetLastError();
        // A reset here means that the client left while still queued, so others may be waiting
        // behind it.
        if (error == WSAEINTR || error == WSAECONNRESET) return AcceptOutcome::retry;
        if (error == WSAEWOULDBLOCK) return AcceptOutcome::none_waiting;
        return AcceptOutcome::out_of_resources;
    }
    accepted.reset(int(raw));
    // The listening socket's non-blocking mode is inherited; said again to be sure.
    set_non_blocking(raw);
    // Sends short writes at once instead of letting Nagle's algorithm gather them.
    const BOOL one = TRUE;
    ::setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return AcceptOutcome::accepted;
}

// Winsock takes an int length, so a larger buffer is offered only up to INT_MAX bytes. A result of
// 0 means that the peer has finished sending.
std::ptrdiff_t receive_some(int socket, char* buffer, std::size_t size) {
    const int got = ::recv(handle(socket), buffer, int(std::min<std::size_t>(size, INT_MAX)), 0);
    if (got >= 0) return got;
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR ? IO_WOULD_BLOCK : IO_FAILED;
}

std::ptrdiff_t send_some(int socket, std::string_view bytes) {
    // Clamped for the int parameter; the returned count covers just what was taken, and the caller
    // has to send the rest.
    const int size = int(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = ::send(handle(socket), bytes.data(), size, 0);
    if (sent >= 0) return sent;
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR ? IO_WOULD_BLOCK : IO_FAILED;
}

// Ends only the sending direction: the peer sees the end of the stream, while data it still sends
// can be received.
void shutdown_sending(int socket) {
    ::shutdown(handle(socket), SD_SEND);
}

SocketAddresses addresses_of(int socket) {
    SocketAddresses addresses;
    sockaddr_storage address{};
    int length = sizeof address;
    if (::getpeername(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addresses.remote_ip = ip_text(address, addresses.remote_port);
    // The first call may have shrunk this to the size of the peer's address.
    length = sizeof address;
    if (::getsockname(handle(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addresses.local_ip = ip_text(address, addresses.local_port);
    return addresses;
}

// Returns false only when the poll fails for a reason other than an interruption. After an
// interruption the `ready` flags are not updated.
bool wait_for_sockets(std::span<SocketWait> sockets, int timeout_ms) {
    thread_local std::vector<WSAPOLLFD> fds;  // no allocation per wait
    fds.clear();
    for (const SocketWait& wait : sockets)
        fds.push_back({handle(wait.socket), short(wait.for_writing ? POLLWRNORM : POLLRDNORM), 0});
    if (::WSAPoll(fds.data(), ULONG(fds.size()), timeout_ms) == SOCKET_ERROR)
        return ::WSAGetLastError() == WSAEINTR;
    // Entries were pushed in the order of `sockets`, so equal indexes match. Any event counts,
    // including an error or a hang-up that was not asked for.
    for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = fds[i].revents != 0;
    return true;
}

}  // namespace vq
