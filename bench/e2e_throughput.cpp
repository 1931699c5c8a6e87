// End-to-end throughput: `velquist serve` and `velquist-sim` as separate
// processes, driven through HTTP as the page drives them. Prints polls per
// second and server CPU per poll for /api/live/next (without and with adapter
// latency, with the response-count digit switched off, and the OBD-on-UDS
// car against its classic twin), polls and PIDs asked per second through
// /api/live with and without batching, connect times,
// start-up time, the time of `velquist --version` and the server's resident
// memory.
// Figures are medians or ratios from this one run; nothing is asserted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "base/text.h"
#include "e2e_run.h"
#include "process_stats.h"

namespace vq::e2e {
namespace {

using Millis = std::chrono::duration<double, std::milli>;

struct Options {
    std::chrono::milliseconds poll_duration{10'000};
    int connects = 5;
    int starts = 7;
};

[[noreturn]] void give_up(const std::string& why) {
    std::cerr << "e2e_throughput: " << why << "\n";
    std::exit(1);
}

template <class T>
T must(Result<T> result, const char* step) {
    if (!result) give_up(std::string(step) + ": " + result.error().text);
    return std::move(*result);
}

void print_row(const std::string& what, const std::string& figure) {
    std::printf("  %-44s %s\n", what.c_str(), figure.c_str());
    std::fflush(stdout);
}

std::string mib(long kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(kib) / 1024.0);
    return text;
}

// From spawning the server to the answer of its first request.
void measure_start_up(int starts) {
    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
        const auto spawned = std::chrono::steady_clock::now();
        auto server = must(ServerProcess::start(), "start velquist serve");
        ApiClient api(server.port());
        const ApiReply reply = api.get("/api/adapters");
        if (!reply.ok()) give_up("first request: " + reply.describe());
        times.push_back(Millis(std::chrono::steady_clock::now() - spawned).count());
        api.close();
        (void)stop_cleanly(server.process(), "velquist serve");
    }
    char figure[96];
    std::snprintf(figure, sizeof figure, "median %.1f ms of %d starts", median(times), starts);
    print_row("start-up to the first answer", figure);
}

// From spawning `velquist --version` to its line: what loading the program costs.
void measure_version(int starts) {
    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
        const auto spawned = std::chrono::steady_clock::now();
        auto program =
            must(ChildProcess::start({velquist_program(), "--version"}), "start velquist");
        const auto line = program.read_line(spawned + std::chrono::seconds(10));
        if (!line) give_up("velquist --version: " + line.error().text);
        times.push_back(Millis(std::chrono::steady_clock::now() - spawned).count());
        (void)program.stop(std::chrono::seconds(5));
    }
    char figure[96];
    std::snprintf(figure, sizeof figure, "median %.1f ms of %d starts", median(times), starts);
    print_row("velquist --version to its line", figure);
}

void measure_connects(Stack& stack, const std::string& what, const std::string& query, int n) {
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        const ApiReply reply = stack.api.get(query);
        if (!reply.ok()) give_up(what + ": " + reply.describe());
        times.push_back(double(reply.elapsed.count()));
        (void)stack.api.post("/api/session/disconnect");
    }
    char figure[96];
    std::snprintf(figure, sizeof figure, "median %.0f ms of %d (min %.0f, max %.0f)", median(times),
                  n, *std::min_element(times.begin(), times.end()),
                  *std::max_element(times.begin(), times.end()));
    print_row("connect, " + what, figure);
}

// The service 01 requests of the adapter traffic (after discovery only value
// requests): how many, and how many PIDs they asked ("01" + PIDs, perhaps a
// count digit).
struct ValueRequests {
    long requests = 0;
    long pids = 0;
};

ValueRequests value_requests(const Json& traffic) {
    ValueRequests seen;
    for (const auto& entry : traffic.value("entries", Json::array())) {
        if (entry.value("direction", "") != "TX") continue;
        const std::string text = entry.value("text", "");
        if (!text.starts_with("01") || text.size() < 4) continue;
        ++seen.requests;
        seen.pids += long(text.size() - 2) / 2;
    }
    return seen;
}

// /api/live (the snapshot route): polls per second, and the PIDs its
// requests asked, counted from the adapter traffic the server logged. The
// first cycle asks each candidate alone; the timed polls come after it.
void measure_snapshot_polling(const SimOptions& sim, const std::string& what,
                              const Options& options) {
    Stack stack = must(start_stack(sim), "start the programs");
    const ApiReply connect = stack.api.get(elm327_tcp_session(stack.sim.elm327_endpoint()));
    if (!connect.ok()) give_up("connect: " + connect.describe());
    const ApiReply first = stack.api.get("/api/live");
    if (!first.ok()) give_up("first /api/live: " + first.describe());
    const std::size_t candidates = first.body["ecus"][0]["pids"].size();
    for (std::size_t poll = 1; poll < candidates; ++poll) (void)stack.api.get("/api/live");
    const long since = stack.api.get("/api/bus-activity").body.value("last", 0L);

    long polls = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < options.poll_duration) {
        const ApiReply reply = stack.api.get("/api/live");
        if (!reply.ok()) give_up("/api/live: " + reply.describe());
        ++polls;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ValueRequests seen =
        value_requests(stack.api.get("/api/bus-activity?since=" + std::to_string(since)).body);
    const double pids_per_request = seen.requests ? double(seen.pids) / double(seen.requests) : 0;
    char figure[160];
    std::snprintf(figure, sizeof figure, "%.1f polls/s, %.0f PIDs asked/s (%.2f per request)",
                  double(polls) / seconds, double(polls) / seconds * pids_per_request,
                  pids_per_request);
    print_row("/api/live, " + what, figure);
    (void)stack.stop();
}

// Connects, lets the first poll discover the live plan, then polls.
PollRun measure_polling(const SimOptions& sim, const std::string& what, const Options& options,
                        bool keep_alive = true) {
    Stack stack = must(start_stack(sim), "start the programs");
    const ApiReply connect = stack.api.get(elm327_tcp_session(stack.sim.elm327_endpoint()));
    if (!connect.ok()) give_up("connect: " + connect.describe());
    for (int i = 0; i < 3; ++i) (void)stack.api.get("/api/live/next?ecu=7E8");

    PollRun run =
        poll_back_to_back(stack, {.duration = options.poll_duration, .keep_alive = keep_alive});
    char figure[256];
    std::snprintf(
        figure, sizeof figure,
        "%.1f polls/s, %.0f PID values/s, %.3f ms server CPU per poll (median of %zu intervals; "
        "mean %.3f; %ld polls in %.1f s, slowest %lld ms, %ld failed)",
        run.polls_per_second(), run.values_per_second(), run.median_cpu_ms_per_poll(), run.interval_cpu_ms_per_poll.size(),
        run.cpu_ms_per_poll(), run.polls, run.seconds, static_cast<long long>(run.slowest.count()),
        run.failures);
    print_row("/api/live/next, " + what, figure);
    if (run.failures) std::cerr << "  first failure: " << run.first_failure << "\n";
    (void)stack.stop();
    return run;
}

// The servers started while it lives have one of their switches off:
// VELQUIST_RESPONSE_COUNT_HINTS (plain requests, as before response-count
// digits) or VELQUIST_ANSWER_TIMEOUT_TUNING (the adapter's own time-out).
class SwitchedOff {
public:
    explicit SwitchedOff(const char* name) : name_(name) { ::setenv(name_, "off", 1); }
    ~SwitchedOff() { ::unsetenv(name_); }
    SwitchedOff(const SwitchedOff&) = delete;
    SwitchedOff& operator=(const SwitchedOff&) = delete;

private:
    const char* name_;
};

// Connect time on a clone that closes its link on AT Z.
void measure_link_dropping_connects(int n) {
    Stack stack = must(start_stack({.faults = {"close-on-reset"}}), "start the programs");
    measure_connects(stack, "ELM327 over TCP closing its link on AT Z",
                     elm327_tcp_session(stack.sim.elm327_endpoint()), n);
    (void)stack.stop();
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto number = [&] {
            if (i + 1 >= argc) give_up(arg + " needs a number");
            const auto n = text::parse_u32(argv[++i]);
            if (!n || *n == 0) give_up(arg + " needs a positive number");
            return int(*n);
        };
        if (arg == "--poll-seconds")
            options.poll_duration = std::chrono::seconds(number());
        else if (arg == "--connects")
            options.connects = number();
        else if (arg == "--starts")
            options.starts = number();
        else
            give_up("unknown argument " + arg + " (--poll-seconds N, --connects N, --starts N)");
    }
    return options;
}

}  // namespace
}  // namespace vq::e2e

int main(int argc, char** argv) {
    using namespace vq::e2e;
    const Options options = parse(argc, argv);
    std::printf("End-to-end: velquist serve + velquist-sim (default car), through HTTP\n");

    measure_start_up(options.starts);
    measure_version(options.starts);
    {
        Stack stack = must(start_stack({.bridge_tcp = true}), "start the programs");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        print_row("resident memory of serve, idle",
                  mib(resident_kib(stack.server.process().pid()).value_or(0)));
        measure_connects(stack, "ELM327 over TCP", elm327_tcp_session(stack.sim.elm327_endpoint()),
                         options.connects);
        measure_connects(stack, "CAN bridge over TCP",
                         bridge_tcp_session(stack.sim.bridge_endpoint()), options.connects);
        (void)stack.stop();
    }
    const PollRun fast = measure_polling({}, "no latency, response counts", options);
    // The same car whose engine ECU answers only the first PID of a batch:
    // asked one PID per request, the rate without batching.
    const PollRun single =
        measure_polling({.scenario = "single-pid"}, "no latency, one PID per request", options);
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "%.2fx", fast.values_per_second() /
                                                    std::max(1.0, single.values_per_second()));
    print_row("PID values/s, batched / one PID per request", ratio);
    measure_snapshot_polling({}, "batched", options);
    measure_snapshot_polling({.scenario = "single-pid"}, "one PID per request", options);
    // The same car speaking only OBD on UDS: three identifiers per request.
    const PollRun uds = measure_polling({.scenario = "uds"}, "OBD on UDS, same car", options);
    std::snprintf(ratio, sizeof ratio, "%.2fx polls/s, %.2fx PID values/s",
                  uds.polls_per_second() / std::max(1.0, fast.polls_per_second()),
                  uds.values_per_second() / std::max(1.0, fast.values_per_second()));
    print_row("OBD on UDS / classic", ratio);
    {
        SwitchedOff plain("VELQUIST_RESPONSE_COUNT_HINTS");
        measure_polling({}, "no latency, plain requests", options);
    }
    {
        SwitchedOff untuned("VELQUIST_ANSWER_TIMEOUT_TUNING");
        measure_polling({.faults = {"ignore-count-digit"}},
                        "clone ignoring the count digit, adapter's time-out", options);
    }
    measure_polling({.faults = {"ignore-count-digit"}},
                    "clone ignoring the count digit, tuned time-out", options);
    measure_link_dropping_connects(options.connects);
    measure_polling({.latency_ms = 20}, "adapter latency 20 ms", options);
    measure_polling({}, "no latency, a new connection per poll", options, false);
    print_row("resident memory of serve, polling", mib(fast.resident_peak_kib) + " peak (" +
                                                       mib(fast.resident_start_kib) +
                                                       " before the run)");
    return 0;
}
