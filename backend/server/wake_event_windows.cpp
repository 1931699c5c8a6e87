// Winsock polls sockets only, so the event is a UDP socket on the loopback
// address that sends its datagrams to itself; a drain reads them all.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>

#include "server/sockets.h"
#include "server/wake_event.h"

namespace vq {

Result<WakeEvent> WakeEvent::open() {
    // A wake event may be opened before any listener, so it cannot count on Winsock running
    // already.
    if (auto started = start_socket_system(); !started) return std::unexpected(started.error());
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        return fail(FailureKind::system,
                    "cannot make a wake event: error " + std::to_string(WSAGetLastError()));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long non_blocking = 1;
    // The order matters: bind lets the system choose a port, getsockname writes it into `address`,
    // and connect then aims the socket at itself. Being connected, it also drops datagrams from
    // other senders.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::ioctlsocket(socket, FIONBIO, &non_blocking) != 0) {
        // Saved first, because closesocket may replace the last error.
        const int error = WSAGetLastError();
        ::closesocket(socket);
        return fail(FailureKind::system,
                    "cannot make a wake event: error " + std::to_string(error));
    }
    return WakeEvent(std::intptr_t(socket));
}

WakeEvent::~WakeEvent() {
    // A moved-from event holds -1 and has nothing to close.
    if (handle_ != -1) ::closesocket(SOCKET(handle_));
}

void WakeEvent::signal() {
    const char byte = 1;
    (void)::send(SOCKET(handle_), &byte, 1, 0);
}

// Each signal is a datagram of its own, so three signals take three reads. The loop ends when the
// empty non-blocking socket makes recv return an error.
void WakeEvent::drain() {
    std::array<char, 64> bytes;
    while (::recv(SOCKET(handle_), bytes.data(), int(bytes.size()), 0) > 0) {
    }
}

}  // namespace vq
