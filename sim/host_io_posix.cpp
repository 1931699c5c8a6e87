// Descriptors, a pseudo-terminal, BSD sockets and signals.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "sim/front_ends.h"
#include "sim/host_io.h"

namespace vq::sim {
namespace {

std::string errno_text() {
    return std::strerror(errno);
}

// Read by the signal handler, so the StopSignal has to outlive its registration, or be replaced
// with nullptr before it goes away.
const StopSignal* termination_stop = nullptr;

extern "C" void on_termination_signal(int) {
    // raise() comes down to one write() call, which POSIX allows inside a signal handler.
    if (termination_stop) termination_stop->raise();
}

}  // namespace

StopSignal::StopSignal() {
    int fds[2];
    // Non-blocking, so that raise() in a signal handler cannot stall on a full pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_fd_ = fds[0];
        write_fd_ = fds[1];
    }
}

StopSignal::~StopSignal() {
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
}

void StopSignal::raise() const {
    const char byte = 1;
    // The result can be ignored: a write refused because the pipe is full means that it is
    // readable already.
    [[maybe_unused]] const ssize_t n = ::write(write_fd_, &byte, 1);
}

void StopSignal::wait() const {
    // The byte is left in the pipe, so the signal stays raised for later waits too. The loop is
    // there for waits cut short by another signal.
    while (wait_readable(-1, read_fd_, -1) != Readiness::stopped) {
    }
}

void raise_on_termination_request(const StopSignal* stop) {
    // Set before the handlers are installed, so the first signal already finds it.
    termination_stop = stop;
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Without this, writing to a client that has gone would end the process; now write() fails and
    // serve() reports peer_closed.
    std::signal(SIGPIPE, SIG_IGN);
}

Readiness wait_readable(int handle, int stop_handle, int timeout_ms) {
    // The stop handle comes first and is tested first, so a stop wins even while the peer keeps
    // sending.
    pollfd fds[2] = {{stop_handle, POLLIN, 0}, {handle, POLLIN, 0}};
    const int ready = ::poll(fds, handle < 0 ? 1 : 2, timeout_ms);
    // An interrupted wait counts as timed out, which makes callers such as serve() go round and
    // work out a new timeout.
    if (ready < 0) return errno == EINTR ? Readiness::timed_out : Readiness::failed;
    if (fds[0].revents != 0) return Readiness::stopped;
    // Any event counts, not just POLLIN: a hang-up or an error is reported as readable, and the
    // read that follows tells what happened.
    return handle >= 0 && fds[1].revents != 0 ? Readiness::readable : Readiness::timed_out;
}

std::ptrdiff_t read_some(int handle, char* buffer, std::size_t size) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    // Other errors are treated as the peer having closed. On Linux a pty master gives EIO when no
    // client side is open.
    return n < 0 ? 0 : n;
}

bool write_fully(int handle, std::string_view bytes) {
    // write() may take only part of the bytes, so the rest is sent in further rounds; an empty
    // view succeeds at once.
    while (!bytes.empty()) {
        const ssize_t n = ::write(handle, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void close_handle(int handle) {
    ::close(handle);
}

Result<TcpListener> listen_tcp(const ListenAddress& address) {
    // An IPv6 address contains colons and a dotted IPv4 one does not.
    const bool v6 = address.host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(FailureKind::device, "socket failed: " + errno_text());
    // Allows a restart on the same port while connections of the previous run are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage storage{};
    socklen_t length = 0;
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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 4) != 0) {
        // Taken before close(), which may overwrite errno.
        const std::string cause = errno_text();
        ::close(fd);
        return fail(FailureKind::device, "Cannot listen on " + address.host + ":" +
                                             std::to_string(address.port) + ": " + cause);
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    // For a requested port 0 this is the number the system chose, read back by getsockname.
    const std::uint16_t port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return TcpListener{fd, port};
}

int accept_client(int listener) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return -1;
    // Replies are short, and Nagle's algorithm would hold them back and distort the emulated
    // timing.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client;
}

Result<PseudoTerminal> open_pseudo_terminal() {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return fail(FailureKind::device, "openpty failed: " + errno_text());
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw on the device side, as a USB serial adapter is: no echo, no CR/LF
    // translation, no line editing by the terminal layer.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    // Both descriptors now belong to the caller, which has to close them.
    return PseudoTerminal{master, slave, name};
}

}  // namespace vq::sim
