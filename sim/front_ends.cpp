/*
 * Puts emulated adapters behind real descriptors. serve() is the pump both front ends share: it
 * drains what the port has due, sleeps until the next port event or until the peer sends, and its
 * result tells the caller why it ended. Each front end runs its own thread: the TCP one accepts a
 * client, serves it to the end and accepts the next, while the pty one keeps a single port and
 * serves the same device again. stop() raises the signal that the waits also poll, then joins the
 * thread, and the destructors call it before they close descriptors.
 */
#include "sim/front_ends.h"

#include <algorithm>

#include "base/ip_address.h"
#include "base/log.h"
#include "base/text.h"
#include "sim/host_io.h"

namespace vq::sim {

namespace {

const char* kind_name(AdapterKind kind) {
    return kind == AdapterKind::elm327 ? "ELM327" : "PiCAN2 bridge";
}

}  // namespace

// --------------------------------------------------------------------- serving

ServeEnd serve(int fd, AdapterPort& port, Clock& clock, int stop_fd) {
    char buffer[512];
    for (;;) {
        const MonoTime now = clock.now();
        // Drain the port before sleeping. Bytes are checked before `closed`, so whatever the
        // adapter sent ahead of a drop still reaches the client.
        for (;;) {
            LinkRead out = port.read(now, 4096);
            if (!out.bytes.empty()) {
                if (!write_fully(fd, out.bytes)) return ServeEnd::peer_closed;
                continue;
            }
            if (out.closed) return ServeEnd::dropped;
            break;
        }
        // With no event pending only the peer or the stop signal can end the wait.
        int timeout_ms = -1;
        if (const auto next = port.next_event()) {
            // Rounded up: 0.4 ms left becomes 1 ms, where 0 would spin until the event is due. An
            // overdue event clamps to 0, and one further off than 60 s just costs an extra round.
            const auto wait = std::chrono::ceil<Millis>(*next - now).count();
            timeout_ms = int(std::clamp<long>(wait, 0, 60'000));
        }
        const Readiness ready = wait_readable(fd, stop_fd, timeout_ms);
        if (ready == Readiness::failed) return ServeEnd::failed;
        if (ready == Readiness::stopped) return ServeEnd::stopped;
        if (ready == Readiness::timed_out) continue;
        const std::ptrdiff_t n = read_some(fd, buffer, sizeof buffer);
        if (n < 0) continue;
        if (n == 0) return ServeEnd::peer_closed;
        // After a drop the host's bytes go nowhere, as on a dead line.
        (void)port.write(clock.now(), std::string_view(buffer, std::size_t(n)));
    }
}

// ------------------------------------------------------------- listen address

Result<ListenAddress> parse_listen_address(std::string_view text) {
    // The last colon separates the port, so "[::1]:30500" splits into "[::1]" and "30500".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return fail(FailureKind::device,
                    "Listen address '" + std::string(text) + "' needs host:port");
    std::string host(text.substr(0, colon));
    const auto port = text::parse_u32(text.substr(colon + 1));
    // Port 0 passes and leaves the choice to the system; 70000 and "+80" are refused.
    if (!port || *port > 65535 || text.substr(colon + 1).starts_with("+"))
        return fail(FailureKind::device, "Bad port in listen address '" + std::string(text) + "'");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // listen_tcp() hands the host to inet_pton, which takes numeric addresses and resolves no
    // names.
    if (host == "localhost") host = "127.0.0.1";
    if (!is_loopback_address(host))
        return fail(FailureKind::device, "Refusing to listen on '" + std::string(text) +
                                             "': the simulator listens on loopback addresses only");
    return ListenAddress{host, std::uint16_t(*port)};
}

// ------------------------------------------------------------------------ TCP

Result<std::unique_ptr<TcpFrontEnd>> TcpFrontEnd::start(const ListenAddress& address, Garage garage,
                                                        AdapterKind kind) {
    // Bound before the thread exists, so a bind error goes back to the caller and port() is final
    // from the start.
    auto listener = listen_tcp(address);
    if (!listener) return std::unexpected(listener.error());
    return std::unique_ptr<TcpFrontEnd>(
        new TcpFrontEnd(listener->handle, address.host, listener->port, std::move(garage), kind));
}

// thread_ is declared last and so initialised last: run() starts at once and uses the members
// before it, stop_ included.
TcpFrontEnd::TcpFrontEnd(int listen_fd, std::string host, std::uint16_t port, Garage garage,
                         AdapterKind kind)
    : listen_fd_(listen_fd),
      host_(std::move(host)),
      port_(port),
      garage_(std::move(garage)),
      kind_(kind),
      thread_([this] { run(); }) {}

// The thread polls listen_fd_, so it has to be joined before the descriptor is closed and its
// number can be reused.
TcpFrontEnd::~TcpFrontEnd() {
    stop();
    close_handle(listen_fd_);
}

// An IPv6 host gets its brackets back, "::1" and 30500 giving "[::1]:30500", a form
// parse_listen_address() can split again.
std::string TcpFrontEnd::endpoint() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void TcpFrontEnd::stop() {
    stop_.raise();
    // The joinable() test lets an explicit stop() be followed by the one in the destructor.
    if (thread_.joinable()) thread_.join();
}

void TcpFrontEnd::run() {
    for (;;) {
        const Readiness ready = wait_readable(listen_fd_, stop_.fd(), -1);
        if (ready == Readiness::stopped || ready == Readiness::failed) return;
        if (ready != Readiness::readable) continue;
        const int client = accept_client(listen_fd_);
        if (client < 0) continue;
        log::line("sim", std::string(kind_name(kind_)) + " client connected on " + endpoint());
        auto transcript = std::make_shared<Transcript>();
        // A new port for each connection: settings such as echo start over, while the car behind
        // garage_ keeps its state.
        auto port = garage_.adapter(kind_, std::move(transcript));
        const ServeEnd end = serve(client, *port, real_clock(), stop_.fd());
        close_handle(client);
        log::line("sim",
                  std::string(kind_name(kind_)) +
                      (end == ServeEnd::dropped ? " dropped the client on " : " client left ") +
                      endpoint());
        // Checked after the client is closed and logged. The other ends, a failed wait included,
        // lead back to accepting.
        if (end == ServeEnd::stopped) return;
    }
}

// ------------------------------------------------------------------------ pty

Result<std::unique_ptr<PtyFrontEnd>> PtyFrontEnd::start(Garage garage) {
    auto terminal = open_pseudo_terminal();
    if (!terminal) return std::unexpected(terminal.error());
    return std::unique_ptr<PtyFrontEnd>(new PtyFrontEnd(
        terminal->device_side, terminal->client_side, terminal->path, std::move(garage)));
}

PtyFrontEnd::PtyFrontEnd(int master_fd, int slave_fd, std::string path, Garage garage)
    : master_fd_(master_fd),
      slave_fd_(slave_fd),
      path_(std::move(path)),
      garage_(std::move(garage)),
      thread_([this] { run(); }) {}

PtyFrontEnd::~PtyFrontEnd() {
    stop();
    if (master_fd_ >= 0) close_handle(master_fd_);
    if (slave_fd_ >= 0) close_handle(slave_fd_);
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
            close_handle(master_fd_);
            // Keeps the destructor from closing the number a second time, when it may already
            // belong to another descriptor.
            master_fd_ = -1;
            return;
        }
        if (end != ServeEnd::peer_closed) return;
        // No client holds the device; wait a little and listen again.
        if (wait_readable(-1, stop_.fd(), 50) == Readiness::stopped) return;
    }
}

}  // namespace vq::sim
