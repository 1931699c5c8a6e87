/*
 * Starts the server and the simulator as child processes on ports the system picks, and learns the
 * real addresses from the lines they print. Each start function builds the argument list, waits
 * for the ready lines until a deadline, checks them and only then hands out an object that owns
 * the process. Server secrets also go into a mutex-guarded map keyed by port, where server_token
 * and authorization_field look them up, so a server must have been started here before requests to
 * it can carry its secret. The last functions only put together connect queries.
 */
#include "e2e/programs.h"

#include <map>
#include <mutex>

#include "base/text.h"

namespace vq::e2e {
namespace {

// Passed through scaled() at each use, so the sanitizer build waits 60 s instead of 20 s.
constexpr auto READY_WAIT = std::chrono::seconds(20);

// Port -> secret of every server this test program started. A port is
// reused only after its server has gone, and then gets the new secret.
std::mutex tokens_mutex;
std::map<int, std::string> tokens;

void note_token(int port, std::string token) {
    std::lock_guard lock(tokens_mutex);
    // Assignment through operator[] replaces the entry of a reused port; insert or emplace would
    // keep the old secret.
    tokens[port] = std::move(token);
}

// "ELM327 listening on 127.0.0.1:40831" -> "127.0.0.1:40831"
std::optional<std::string> after_prefix(const std::string& line, std::string_view prefix) {
    // No match is nullopt, while a line that ends right after the prefix gives an empty string, so
    // callers can tell the two apart.
    if (!line.starts_with(prefix)) return std::nullopt;
    return line.substr(prefix.size());
}

// The server is always started without demo mode, so an empty or foreign
// endpoint in a connect query would send it to the machine's real adapters
// (an automatic port means the CAN bridge's default network targets). Only
// loopback endpoints and pseudo-terminals are let through.
bool is_loopback_endpoint(std::string_view endpoint) {
    for (std::string_view host : {"127.0.0.1:", "[::1]:"}) {
        if (!endpoint.starts_with(host)) continue;
        const auto port = text::parse_u32(endpoint.substr(host.size()));
        return port && *port > 0 && *port <= 65535;
    }
    return false;
}

// Looks only at front ends that were asked for. One whose ready line never came still has an empty
// string here and fails as well.
Status check_endpoints(const SimOptions& options, const SimProcess& sim) {
    if (options.elm327_tcp && !is_loopback_endpoint(sim.elm327_endpoint()))
        return fail(FailureKind::system, "velquist-sim's ELM327 endpoint is not on loopback: '" +
                                             sim.elm327_endpoint() + "'");
    if (options.bridge_tcp && !is_loopback_endpoint(sim.bridge_endpoint()))
        return fail(FailureKind::system, "velquist-sim's bridge endpoint is not on loopback: '" +
                                             sim.bridge_endpoint() + "'");
    if (options.pty && !sim.pty_path().starts_with("/dev/pts/"))
        return fail(FailureKind::system,
                    "velquist-sim's pseudo-terminal is not one: '" + sim.pty_path() + "'");
    return {};
}

// Adds the child's error output to the failure, since that is usually where a program says why it
// did not start.
Result<std::string> read_ready_line(ChildProcess& process, SteadyClock::time_point deadline) {
    auto line = process.read_line(deadline);
    if (!line)
        return fail(FailureKind::system,
                    line.error().text + "; standard error: " + process.error_output());
    return line;
}

}  // namespace

std::string velquist_program() {
    return VQ_VELQUIST_PROGRAM;
}
std::string simulator_program() {
    return VQ_SIMULATOR_PROGRAM;
}

Result<SimProcess> SimProcess::start(const SimOptions& options) {
    std::vector<std::string> argv{simulator_program(), "--scenario", options.scenario};
    // One ready line per front end, in this order.
    const int ready_lines = int(options.elm327_tcp) + int(options.bridge_tcp) + int(options.pty);
    // Port 0 lets the system choose a free port, so tests running side by side do not collide; the
    // chosen one comes back in the ready line.
    if (options.elm327_tcp) argv.insert(argv.end(), {"--elm327-tcp", "127.0.0.1:0"});
    if (options.bridge_tcp) argv.insert(argv.end(), {"--pican2-tcp", "127.0.0.1:0"});
    if (options.pty) argv.push_back("--pty");
    if (options.latency_ms)
        argv.insert(argv.end(), {"--latency-ms", std::to_string(*options.latency_ms)});
    if (options.seed) argv.insert(argv.end(), {"--seed", std::to_string(*options.seed)});
    for (const auto& fault : options.faults) argv.insert(argv.end(), {"--fault", fault});

    auto process = ChildProcess::start(argv);
    if (!process) return std::unexpected(process.error());
    // From here on sim owns the child, so each early return below gives up the process together
    // with it.
    SimProcess sim(std::move(*process));
    // One deadline for all lines together: three front ends share the same 20 s rather than
    // getting 20 s each.
    const auto deadline = SteadyClock::now() + scaled(READY_WAIT);
    // Reads exactly as many lines as front ends were requested. One read more could block until
    // the deadline, and with no front end the loop does not wait at all.
    for (int i = 0; i < ready_lines; ++i) {
        auto line = read_ready_line(sim.process_, deadline);
        if (!line) return fail(line.error().prefixed("velquist-sim is not ready: "));
        // Lines are told apart by their prefix, so the order in which they arrive does not matter
        // here.
        if (auto at = after_prefix(*line, "ELM327 listening on "))
            sim.elm327_endpoint_ = *at;
        else if (auto bridge = after_prefix(*line, "PiCAN2 bridge listening on "))
            sim.bridge_endpoint_ = *bridge;
        else if (auto pty = after_prefix(*line, "ELM327 pseudo-terminal at "))
            sim.pty_path_ = *pty;
        else
            return fail(FailureKind::system, "velquist-sim printed an unexpected line: " + *line);
    }
    // Needed after the loop: two lines of the same kind would satisfy the count and leave another
    // front end without an address.
    if (auto checked = check_endpoints(options, sim); !checked)
        return std::unexpected(checked.error());
    return sim;
}

Result<Json> describe_scenario(const std::string& scenario) {
    auto process = ChildProcess::start({simulator_program(), "--scenario", scenario, "--describe"});
    if (!process) return std::unexpected(process.error());
    auto line = read_ready_line(*process, SteadyClock::now() + scaled(READY_WAIT));
    if (!line) return fail(line.error().prefixed("velquist-sim --describe: "));
    // The last argument turns parse exceptions off; malformed text then yields a discarded value,
    // which the next check turns into an ordinary failure.
    Json facts = Json::parse(*line, nullptr, false);
    if (facts.is_discarded() || !facts.is_object())
        return fail(FailureKind::system,
                    "velquist-sim --describe printed no JSON object: " + *line);
    return facts;
}

Result<ServerProcess> ServerProcess::start(ServeOptions options) {
    std::vector<std::string> argv{velquist_program(), "serve", "--port", "0"};
    if (options.demo) argv.push_back("--demo");
    // The caller's arguments go last, after the automatic port and --demo.
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    auto process = ChildProcess::start(argv, options.environment);
    if (!process) return std::unexpected(process.error());
    auto line = read_ready_line(*process, SteadyClock::now() + scaled(READY_WAIT));
    if (!line) return fail(line.error().prefixed("velquist serve is not ready: "));
    // "Serving http://127.0.0.1:<port>/?token=<secret>"
    const std::string_view prefix = "Serving http://127.0.0.1:";
    auto rest = after_prefix(*line, prefix);
    const std::string_view separator = "/?token=";
    // A missing prefix and a missing separator both end up as npos, so the single check below
    // covers both, and rest may be dereferenced after it.
    const auto at = rest ? rest->find(separator) : std::string::npos;
    if (at == std::string::npos) return fail(FailureKind::system, "velquist serve printed: " + *line);
    const auto port = text::parse_u32(std::string_view(*rest).substr(0, at));
    std::string token = rest->substr(at + separator.size());
    if (!port || *port == 0 || *port > 65535 || token.empty())
        return fail(FailureKind::system, "velquist serve printed: " + *line);
    // Noted before the object is returned, so the caller's first request already finds the secret.
    // The token is copied here because the next line moves it.
    note_token(int(*port), token);
    return ServerProcess(std::move(*process), int(*port), std::move(token));
}

std::string server_token(int port) {
    std::lock_guard lock(tokens_mutex);
    // Uses find, as operator[] would add an empty entry for an unknown port. The result is a copy
    // made under the lock, so it stays valid if the entry is replaced later.
    const auto found = tokens.find(port);
    return found == tokens.end() ? std::string() : found->second;
}

std::string authorization_field(int port) {
    return "Authorization: Bearer " + server_token(port) + "\r\n";
}

std::string elm327_tcp_session(const std::string& endpoint) {
    return "/api/session?transport=ethernet&port=" + endpoint + "&autoEscalate=false";
}

std::string elm327_serial_session(const std::string& device) {
    return "/api/session?transport=usb&port=" + device + "&autoEscalate=false";
}

std::string bridge_tcp_session(const std::string& endpoint) {
    return "/api/session?adapter=pican2&transport=ethernet&port=" + endpoint;
}

}  // namespace vq::e2e
