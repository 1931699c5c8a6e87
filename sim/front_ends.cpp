#include "sim/front_ends.h"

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
#include <cstring>

#include "base/log.h"
#include "base/text.h"

namespace vq::sim {

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

const char* kind_name(AdapterKind kind) {
    return kind == AdapterKind::elm327 ? "ELM327" : "PiCAN2 bridge";
}

}  // namespace

// ------------------------------------------------------------------ StopSignal

StopSignal::StopSignal() {
    int fds[2];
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
    [[maybe_unused]] const ssize_t n = ::write(write_fd_, &byte, 1);
}

// --------------------------------------------------------------------- serving

ServeEnd serve(int fd, AdapterPort& port, Clock& clock, int stop_fd) {
    char buffer[512];
    for (;;) {
        const MonoTime now = clock.now();
        for (;;) {
            LinkRead out = port.read(now, 4096);
            if (!out.bytes.empty()) {
                if (!write_fully(fd, out.bytes)) return ServeEnd::peer_closed;
                continue;
            }
            if (out.closed) return ServeEnd::dropped;
            break;
        }
        int timeout_ms = -1;
        if (const auto next = port.next_event()) {
            const auto wait = std::chrono::ceil<Millis>(*next - now).count();
            timeout_ms = int(std::clamp<long>(wait, 0, 60'000));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ServeEnd::failed;
        }
        if (fds[1].revents != 0) return ServeEnd::stopped;
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return ServeEnd::peer_closed;
        // After a drop the host's bytes go nowhere, as on a dead line.
        (void)port.write(clock.now(), std::string_view(buffer, std::size_t(n)));
    }
}

// ------------------------------------------------------------- listen address

Result<ListenAddress> parse_listen_address(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return fail("Listen address '" + std::string(text) + "' needs host:port");
    std::string host(text.substr(0, colon));
    const auto port = text::parse_u32(text.substr(colon + 1));
    if (!port || *port > 65535 || text.substr(colon + 1).starts_with("+"))
        return fail("Bad port in listen address '" + std::string(text) + "'");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost") host = "127.0.0.1";
    in_addr v4{};
    in6_addr v6{};
    const bool loopback =
        (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) ||
        (::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
    if (!loopback)
        return fail("Refusing to listen on '" + std::string(text) +
                    "': the simulator listens on loopback addresses only");
    return ListenAddress{host, std::uint16_t(*port)};
}

// ------------------------------------------------------------------------ TCP

Result<std::unique_ptr<TcpFrontEnd>> TcpFrontEnd::start(const ListenAddress& address, Garage garage,
                                                        AdapterKind kind) {
    const bool v6 = address.host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket failed: " + errno_text());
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
        const std::string cause = errno_text();
        ::close(fd);
        return fail("Cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " +
                    cause);
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    const std::uint16_t port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return std::unique_ptr<TcpFrontEnd>(
        new TcpFrontEnd(fd, address.host, port, std::move(garage), kind));
}

TcpFrontEnd::TcpFrontEnd(int listen_fd, std::string host, std::uint16_t port, Garage garage,
                         AdapterKind kind)
    : listen_fd_(listen_fd),
      host_(std::move(host)),
      port_(port),
      garage_(std::move(garage)),
      kind_(kind),
      thread_([this] { run(); }) {}

TcpFrontEnd::~TcpFrontEnd() {
    stop();
    ::close(listen_fd_);
}

std::string TcpFrontEnd::endpoint() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void TcpFrontEnd::stop() {
    stop_.raise();
    if (thread_.joinable()) thread_.join();
}

void TcpFrontEnd::run() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        log::line("sim", std::string(kind_name(kind_)) + " client connected on " + endpoint());
        auto transcript = std::make_shared<Transcript>();
        auto port = garage_.adapter(kind_, std::move(transcript));
        const ServeEnd end = serve(client, *port, real_clock(), stop_.fd());
        ::close(client);
        log::line("sim",
                  std::string(kind_name(kind_)) +
                      (end == ServeEnd::dropped ? " dropped the client on " : " client left ") +
                      endpoint());
        if (end == ServeEnd::stopped) return;
    }
}

// ------------------------------------------------------------------------ pty

Result<std::unique_ptr<PtyFrontEnd>> PtyFrontEnd::start(Garage garage) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return fail("openpty failed: " + errno_text());
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw on the device side, as a USB serial adapter is: no echo, no CR/LF
    // translation, no line editing by the terminal layer.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    return std::unique_ptr<PtyFrontEnd>(new PtyFrontEnd(master, slave, name, std::move(garage)));
}

PtyFrontEnd::PtyFrontEnd(int master_fd, int slave_fd, std::string path, Garage garage)
    : master_fd_(master_fd),
      slave_fd_(slave_fd),
      path_(std::move(path)),
      garage_(std::move(garage)),
      thread_([this] { run(); }) {}

PtyFrontEnd::~PtyFrontEnd() {
    stop();
    if (master_fd_ >= 0) ::close(master_fd_);
    if (slave_fd_ >= 0) ::close(slave_fd_);
}

void PtyFrontEnd::stop() {
    stop_.raise();
    if (thread_.joinable()) thread_.join();
}

void PtyFrontEnd::run() {
    // One adapter for the life of the device, as a USB adapter powered by the car.
    auto port = garage_.elm327(std::make_shared<Transcript>());
    for (;;) {
        const ServeEnd end = serve(master_fd_, *port, real_clock(), stop_.fd());
        if (end == ServeEnd::dropped) {
            // The cable is pulled: the device goes away for good.
            log::line("sim", "ELM327 pseudo-terminal " + path_ + " hung up");
            ::close(master_fd_);
            master_fd_ = -1;
            return;
        }
        if (end != ServeEnd::peer_closed) return;
        // No client holds the device; wait a little and listen again.
        pollfd stop{stop_.fd(), POLLIN, 0};
        if (::poll(&stop, 1, 50) > 0) return;
    }
}

}  // namespace vq::sim
