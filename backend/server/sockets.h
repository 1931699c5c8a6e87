#pragma once
// The socket calls of the local server, one file per system: BSD sockets
// (sockets_posix.cpp) and Winsock (sockets_windows.cpp). A socket is held as
// an int handle (a Winsock handle fits one) and owned by an OwnedSocket.
// Every socket made here is non-blocking.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace vq {

// Winsock must be started before its first call; nothing to do elsewhere.
[[nodiscard]] Status start_socket_system();

class OwnedSocket {
public:
    OwnedSocket() = default;
    explicit OwnedSocket(int socket) : socket_(socket) {}
    ~OwnedSocket() { reset(); }
    OwnedSocket(OwnedSocket&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        if (this != &other) reset(std::exchange(other.socket_, -1));
        return *this;
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    int get() const { return socket_; }
    explicit operator bool() const { return socket_ >= 0; }
    void reset(int socket = -1);

private:
    int socket_ = -1;
};

struct SocketAddresses {
    std::string remote_ip;
    int remote_port = 0;
    std::string local_ip;
    int local_port = 0;
};

struct Listener {
    OwnedSocket socket;
    int port = 0;  // the one bound, also when 0 was asked for
};

// Listens on `address` (IPv4 or IPv6 text, an IPv6 socket only for IPv6)
// and `port`; the failure's text names the step and the system's reason.
[[nodiscard]] Result<Listener> listen_on(const std::string& address, int port, int backlog);

enum class AcceptOutcome {
    accepted,          // `accepted` holds the connection, without Nagle's delay
    retry,             // a connection went away before it was taken: try again
    none_waiting,      // every waiting connection has been taken
    out_of_resources,  // descriptors or memory ran out
};
AcceptOutcome accept_connection(int listener, OwnedSocket& accepted);

// What send_some and receive_some return besides a count of bytes (and 0,
// from receive_some: the peer closed its side).
inline constexpr std::ptrdiff_t IO_WOULD_BLOCK = -1;
inline constexpr std::ptrdiff_t IO_FAILED = -2;
std::ptrdiff_t receive_some(int socket, char* buffer, std::size_t size);
// Never raises a signal when the peer has gone.
std::ptrdiff_t send_some(int socket, std::string_view bytes);
void shutdown_sending(int socket);

SocketAddresses addresses_of(int socket);

struct SocketWait {
    int socket = -1;
    bool for_writing = false;  // else for reading (or the peer closing)
    bool ready = false;        // set by wait_for_sockets
};
// Waits up to `timeout_ms` (-1: without limit) until one of `sockets` is
// ready. False when the wait failed; an interrupted wait has nothing ready.
bool wait_for_sockets(std::span<SocketWait> sockets, int timeout_ms);

}  // namespace vq
