#pragma once
// `velquist serve` and `velquist-sim` as separate processes, started with
// free loopback ports and waited for until their ready lines arrive.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "e2e/child_process.h"

namespace vq::e2e {

// The sanitizer build runs everything several times slower; bounds on time
// that hold for the normal build are stretched by this factor there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double TIME_SCALE = 3.0;
#else
inline constexpr double TIME_SCALE = 1.0;
#endif

inline std::chrono::milliseconds scaled(std::chrono::milliseconds bound) {
    return std::chrono::milliseconds(std::int64_t(double(bound.count()) * TIME_SCALE));
}

// A sanitizer build checks for leaks on the way out, which takes a while.
inline constexpr std::chrono::milliseconds STOP_GRACE{10'000};

std::string velquist_program();
std::string simulator_program();

struct SimOptions {
    std::string scenario = "default";
    std::vector<std::string> faults{};  // NAME or NAME=VALUE, as for --fault
    std::optional<int> latency_ms{};
    std::optional<int> seed{};  // for garbage, nul and split-writes
    bool elm327_tcp = true;
    bool bridge_tcp = false;
    bool pty = false;
};

class SimProcess {
public:
    [[nodiscard]] static Result<SimProcess> start(const SimOptions& options);

    // "127.0.0.1:<port>" and "/dev/pts/N"; empty for front ends not asked for.
    const std::string& elm327_endpoint() const { return elm327_endpoint_; }
    const std::string& bridge_endpoint() const { return bridge_endpoint_; }
    const std::string& pty_path() const { return pty_path_; }
    ChildProcess& process() { return process_; }

private:
    explicit SimProcess(ChildProcess process) : process_(std::move(process)) {}

    ChildProcess process_;
    std::string elm327_endpoint_;
    std::string bridge_endpoint_;
    std::string pty_path_;
};

// The scenario's facts from `velquist-sim --scenario NAME --describe`.
[[nodiscard]] Result<Json> describe_scenario(const std::string& scenario);

struct ServeOptions {
    bool demo = false;
    std::vector<std::string> arguments{};  // further options of `velquist serve`
    EnvironmentChanges environment{};
};

class ServerProcess {
public:
    // Waits for "Serving http://127.0.0.1:<port>/?token=<secret>" and notes
    // the secret for that port (server_token), so every client of the
    // harness sends it without being told.
    [[nodiscard]] static Result<ServerProcess> start(ServeOptions options = {});

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    ChildProcess& process() { return process_; }

private:
    ServerProcess(ChildProcess process, int port, std::string token)
        : process_(std::move(process)), port_(port), token_(std::move(token)) {}

    ChildProcess process_;
    int port_ = 0;
    std::string token_;
};

// The launch secret the server started on `port` printed; "" for a port no
// ServerProcess of this test program listens on.
std::string server_token(int port);
// "Authorization: Bearer <secret>\r\n" for that server, for raw requests.
std::string authorization_field(int port);

// Connect queries as the page builds them.
std::string elm327_tcp_session(const std::string& endpoint);
std::string elm327_serial_session(const std::string& device);
std::string bridge_tcp_session(const std::string& endpoint);

}  // namespace vq::e2e
