// Winsock sockets; the stop signal is a loopback UDP socket that sends to
// itself, since Winsock waits on sockets only. Windows has no
// pseudo-terminal: the simulated adapters listen on TCP there.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "base/windows_text.h"
#include "sim/front_ends.h"
#include "sim/host_io.h"

namespace vq::sim {
namespace {

// Going through unsigned avoids sign extension where SOCKET is 64 bits wide: a handle stored as a
// negative int comes back with its upper half zero.
SOCKET handle_of(int handle) {
    return SOCKET(unsigned(handle));
}

std::string last_error_text() {
    return windows::error_text(std::uint32_t(::WSAGetLastError()));
}

// The local static runs WSAStartup on the first call only, even with several threads; a failed
// start is remembered, not retried.
bool start_winsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Not owned: the StopSignal has to outlive its registration, so pass null to
// raise_on_termination_request before destroying it.
const StopSignal* termination_stop = nullptr;

// Windows calls this on a thread of its own. Returning TRUE keeps Ctrl+C from reaching the default
// handler, which would end the process.
BOOL WINAPI on_console_control(DWORD) {
    if (termination_stop) termination_stop->raise();
    return termination_stop != nullptr;
}

}  // namespace

StopSignal::StopSignal() {
    if (!start_winsock()) return;
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // The order matters. Port 0 in the zeroed address makes Windows pick a free port, getsockname
    // reads that port back, and connect aims the socket at it, so that send in raise needs no
    // address.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::closesocket(socket);
        return;
    }
    read_fd_ = int(socket);
    // One socket serves as both ends, so the destructor closes it only once.
    write_fd_ = read_fd_;
}

StopSignal::~StopSignal() {
    if (read_fd_ >= 0) ::closesocket(handle_of(read_fd_));
}

// wait_readable polls for this datagram but does not receive it, so the signal stays raised for
// later waits too.
void StopSignal::raise() const {
    const char byte = 1;
    (void)::send(handle_of(write_fd_), &byte, 1, 0);
}

void StopSignal::wait() const {
    while (wait_readable(-1, read_fd_, -1) != Readiness::stopped) {
    }
}

void raise_on_termination_request(const StopSignal* stop) {
    termination_stop = stop;
    ::SetConsoleCtrlHandler(on_console_control, stop != nullptr);
}

Readiness wait_readable(int handle, int stop_handle, int timeout_ms) {
    WSAPOLLFD fds[2] = {{handle_of(stop_handle), POLLRDNORM, 0},
                        {handle_of(handle), POLLRDNORM, 0}};
    const int ready = ::WSAPoll(fds, handle < 0 ? 1 : 2, timeout_ms);
    if (ready == SOCKET_ERROR) return Readiness::failed;
    // The stop socket is tested first, so a stop wins over data that arrives at the same time.
    if (fds[0].revents != 0) return Readiness::stopped;
    // revents also reports hang-ups and errors, so a closed peer counts as readable and read_some
    // then returns 0.
    return handle >= 0 && fds[1].revents != 0 ? Readiness::readable : Readiness::timed_out;
}

std::ptrdiff_t read_some(int handle, char* buffer, std::size_t size) {
    const int n = ::recv(handle_of(handle), buffer, int(std::min<std::size_t>(size, INT_MAX)), 0);
    // -1 means nothing to read yet. Other errors return 0, the same as an orderly close, so a
    // broken connection looks like end of stream.
    if (n == SOCKET_ERROR) return ::WSAGetLastError() == WSAEWOULDBLOCK ? -1 : 0;
    return n;
}

// send may take only part of the bytes, so the loop continues with the rest. After false, an
// earlier part may already be on its way.
bool write_fully(int handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const int size = int(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int n = ::send(handle_of(handle), bytes.data(), size, 0);
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void close_handle(int handle) {
    ::closesocket(handle_of(handle));
}

Result<TcpListener> listen_tcp(const ListenAddress& address) {
    const std::string where =
        "Cannot listen on " + address.host + ":" + std::to_string(address.port) + ": ";
    if (!start_winsock()) return fail(FailureKind::device, where + "Winsock did not start");
    const bool v6 = address.host.find(':') != std::string::npos;
    sockaddr_storage storage{};
    int length = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(address.port);
        ::inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(address.port);
        ::inet_pton(AF_INET, address.host.c_str(), &a->sin_addr);
        length = sizeof *a;
    }
    const SOCKET socket = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return fail(FailureKind::device, where + last_error_text());
    if (::bind(socket, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(socket, 4) != 0) {
        // The text is fetched before closesocket, which may replace the last error.
        const std::string cause = last_error_text();
        ::closesocket(socket);
        return fail(FailureKind::device, where + cause);
    }
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length);
    // When port 0 was asked for, this is the port Windows picked, so callers should use it and not
    // the requested one.
    const std::uint16_t port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return TcpListener{int(socket), port};
}

int accept_client(int listener) {
    const SOCKET client = ::accept(handle_of(listener), nullptr, nullptr);
    if (client == INVALID_SOCKET) return -1;
    const BOOL one = TRUE;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return int(client);
}

Result<PseudoTerminal> open_pseudo_terminal() {
    return fail(FailureKind::device, "Windows has no pseudo-terminals: use --elm327-tcp");
}

}  // namespace vq::sim
