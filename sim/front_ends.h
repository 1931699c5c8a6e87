#pragma once
// Front ends that put emulated adapters on real file descriptors, on the real
// clock: a loopback TCP listener (one client at a time, each connection a
// freshly powered adapter on the same car) and a pseudo-terminal that a
// serial-port client opens like a USB adapter.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "sim/garage.h"

namespace vq::sim {

// A handle that becomes readable once raise() was called (a pipe, or on
// Windows a loopback socket); safe to raise from a signal handler.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void raise() const;
    int fd() const { return read_fd_; }
    // Returns once raised.
    void wait() const;

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

struct ListenAddress {
    std::string host;  // numeric loopback address
    std::uint16_t port = 0;
};

// "127.0.0.1:35000", "localhost:0", "[::1]:35000". Anything that is not a
// loopback address is refused: the simulator never listens on a network.
[[nodiscard]] Result<ListenAddress> parse_listen_address(std::string_view text);

class TcpFrontEnd {
public:
    [[nodiscard]] static Result<std::unique_ptr<TcpFrontEnd>> start(const ListenAddress& address,
                                                                    Garage garage,
                                                                    AdapterKind kind);
    ~TcpFrontEnd();
    // "127.0.0.1:35000" with the port actually bound.
    std::string endpoint() const;
    std::uint16_t port() const { return port_; }
    void stop();

private:
    TcpFrontEnd(int listen_fd, std::string host, std::uint16_t port, Garage garage,
                AdapterKind kind);
    void run();

    int listen_fd_;
    std::string host_;
    std::uint16_t port_;
    Garage garage_;
    AdapterKind kind_;
    StopSignal stop_;
    std::thread thread_;
};

class PtyFrontEnd {
public:
    [[nodiscard]] static Result<std::unique_ptr<PtyFrontEnd>> start(Garage garage);
    ~PtyFrontEnd();
    const std::string& path() const { return path_; }
    void stop();

private:
    PtyFrontEnd(int master_fd, int slave_fd, std::string path, Garage garage);
    void run();

    int master_fd_;
    int slave_fd_;  // held open so the master survives clients coming and going
    std::string path_;
    Garage garage_;
    StopSignal stop_;
    std::thread thread_;
};

enum class ServeEnd { peer_closed, dropped, stopped, failed };

// Ctrl+C and the system's termination requests raise `stop` (nullptr: no
// longer); one file per system.
void raise_on_termination_request(const StopSignal* stop);

// Moves bytes between `fd` and `port` on `clock` until the peer closes, the
// port drops the line, or `stop_fd` becomes readable.
ServeEnd serve(int fd, AdapterPort& port, Clock& clock, int stop_fd);

}  // namespace vq::sim
