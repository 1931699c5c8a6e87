// velquist-sim: the simulated car and adapters on loopback TCP and a
// pseudo-terminal, for practising and for tests that need real file
// descriptors. Prints one ready line per front end and runs until SIGINT or
// SIGTERM.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "sim/front_ends.h"
#include "sim/scenarios.h"

namespace {

using namespace vq;
using namespace vq::sim;

// Option names are matched again by hand in parse_arguments and the default address is spelled out
// again in run, so a change here needs the same change there.
constexpr const char* USAGE = R"(Usage: velquist-sim [options]

Simulated car and OBD-II adapters on loopback addresses only.

Front ends (without any, --elm327-tcp 127.0.0.1:35000 is used):
  --elm327-tcp HOST:PORT   ELM327 emulator on TCP (port 0 picks a free port)
  --pican2-tcp HOST:PORT   CAN-bridge emulator on TCP
  --pty                    ELM327 emulator on a pseudo-terminal

The car and the link:
  --scenario NAME          default, can29, can250, uds, kline, kwp,
                           kwp-5baud, j1850-pwm, j1850-vpw, silent,
                           many-dtcs, diesel (default: default)
  --latency-ms N           every byte from the adapter arrives N ms later
  --fault NAME[=VALUE]     drop-after=N, silent-after=S, garbage[=PERCENT],
                           nul, no-prompt, trickle[=MS], split-writes,
                           interleave, lf-stops, linefeeds, reset-ms=N,
                           refuse-clear, padding=HH, bridge-ok, bridge-compact,
                           refuse-count-digit, ignore-count-digit,
                           close-on-reset, search-ms=N, error-once=REQ,
                           error-always=REQ, corrupt-once=REQ (REQ: hex
                           requests joined with +), car-time=S (may be
                           repeated)
  --seed N                 seed for garbage, nul and split-writes (default 1)

Other:
  --describe               print the scenario's facts as one JSON object
  --list-scenarios         print the scenario names, one a line
  --help                   this text
)";

// The address lists may hold several entries, and each entry becomes a front end of its own. The
// flags are independent: main decides which of them wins when more than one is set.
struct Arguments {
    SimConfig config;
    std::vector<std::string> elm_tcp;
    std::vector<std::string> bridge_tcp;
    bool pty = false;
    bool describe = false;
    bool list = false;
    bool help = false;
};

// Walks argv once and stops at the first bad argument. Addresses, scenario and fault names are
// stored as plain text, and only numbers are checked here. A repeated --scenario, --seed or
// --latency-ms keeps the last value, while addresses and faults accumulate.
Result<Arguments> parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own `i`, so the next pass skips the value. The next argument is
        // taken whatever it looks like: "--scenario --pty" asks for a scenario named "--pty".
        auto value = [&]() -> Result<std::string> {
            if (i + 1 >= argc) return fail(FailureKind::bad_request, arg + " needs a value");
            return std::string(argv[++i]);
        };
        // Runs the handler only when a value was there; otherwise the "needs a value" error goes
        // back unchanged.
        auto take = [&](auto&& apply) -> Status {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            return apply(*v);
        };
        // A fresh Status means success, so the plain flags, which never assign it, pass the check
        // at the end of the loop.
        Status status;
        if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--describe") {
            args.describe = true;
        } else if (arg == "--list-scenarios") {
            args.list = true;
        } else if (arg == "--pty") {
            args.pty = true;
        } else if (arg == "--elm327-tcp") {
            status = take([&](std::string v) -> Status {
                args.elm_tcp.push_back(v);
                return {};
            });
        } else if (arg == "--pican2-tcp") {
            status = take([&](std::string v) -> Status {
                args.bridge_tcp.push_back(v);
                return {};
            });
        } else if (arg == "--scenario") {
            status = take([&](std::string v) -> Status {
                args.config.scenario = v;
                return {};
            });
        } else if (arg == "--fault") {
            status = take([&](std::string v) -> Status {
                args.config.faults.push_back(v);
                return {};
            });
        } else if (arg == "--latency-ms" || arg == "--seed") {
            // Both numeric options share this handler, and `arg` tells them apart once the number
            // has been parsed.
            status = take([&](std::string v) -> Status {
                const auto n = text::parse_u32(v);
                if (!n) return fail(FailureKind::bad_request, "Bad number for " + arg + ": " + v);
                if (arg == "--seed")
                    args.config.seed = *n;
                else
                    args.config.latency = Millis(*n);
                return {};
            });
        } else {
            return fail(FailureKind::bad_request, "Unknown argument '" + arg + "' (see --help)");
        }
        if (!status) return std::unexpected(status.error());
    }
    return args;
}

// Returns the process exit status: 2 for a bad address or configuration, 1 when a front end cannot
// start, 0 after a requested stop. All addresses are parsed before anything is opened, so a typo
// in the last one fails before a ready line is printed.
int run(const Arguments& args) {
    if (args.elm_tcp.empty() && args.bridge_tcp.empty() && !args.pty) {
        // The copy now has an address, so this recursion goes one level deep. With --pty alone the
        // branch is not taken and no TCP port is opened.
        Arguments defaults = args;
        defaults.elm_tcp.push_back("127.0.0.1:35000");
        return run(defaults);
    }
    std::vector<std::pair<ListenAddress, AdapterKind>> listeners;
    for (const auto& text : args.elm_tcp) {
        auto address = parse_listen_address(text);
        // The comma operator prints the message first and then yields 2 as the return value.
        if (!address) return std::cerr << "velquist-sim: " << address.error().text << "\n", 2;
        listeners.push_back({*address, AdapterKind::elm327});
    }
    for (const auto& text : args.bridge_tcp) {
        auto address = parse_listen_address(text);
        if (!address) return std::cerr << "velquist-sim: " << address.error().text << "\n", 2;
        listeners.push_back({*address, AdapterKind::bridge});
    }
    // The front ends below all use this one garage. It is declared before them, so it is destroyed
    // after them.
    auto garage = Garage::open(real_clock().now(), args.config);
    if (!garage) return std::cerr << "velquist-sim: " << garage.error().text << "\n", 2;

    // Hooked up before the first ready line, so a parent process may send SIGTERM as soon as it
    // has read that line.
    StopSignal stop;
    raise_on_termination_request(&stop);

    std::vector<std::unique_ptr<TcpFrontEnd>> tcp;
    std::unique_ptr<PtyFrontEnd> pty;
    for (const auto& [address, kind] : listeners) {
        auto front = TcpFrontEnd::start(address, *garage, kind);
        if (!front) return std::cerr << "velquist-sim: " << front.error().text << "\n", 1;
        // std::endl flushes, so a program waiting on a pipe gets the line while this process keeps
        // running.
        std::cout << (kind == AdapterKind::elm327 ? "ELM327 listening on "
                                                  : "PiCAN2 bridge listening on ")
                  << (*front)->endpoint() << std::endl;
        tcp.push_back(std::move(*front));
    }
    if (args.pty) {
        auto front = PtyFrontEnd::start(*garage);
        if (!front) return std::cerr << "velquist-sim: " << front.error().text << "\n", 1;
        std::cout << "ELM327 pseudo-terminal at " << (*front)->path() << std::endl;
        pty = std::move(*front);
    }

    // The main thread does nothing more until a termination request arrives; then the front ends
    // are stopped one by one before they are destroyed.
    stop.wait();
    for (auto& front : tcp) front->stop();
    if (pty) pty->stop();
    // Takes back the pointer to `stop`, a local that dies when this function returns.
    raise_on_termination_request(nullptr);
    return 0;
}

}  // namespace

// Parsing comes first, so a bad argument ends with 2 even beside --help. After that --help wins
// over --list-scenarios, which wins over --describe.
int main(int argc, char** argv) {
    auto args = parse_arguments(argc, argv);
    if (!args) {
        std::cerr << "velquist-sim: " << args.error().text << "\n";
        return 2;
    }
    if (args->help) {
        std::cout << USAGE;
        return 0;
    }
    if (args->list) {
        for (const auto& name : scenario_names()) std::cout << name << "\n";
        return 0;
    }
    if (args->describe) {
        // Only the scenario name is passed on, so faults, latency and seed leave the printed facts
        // unchanged.
        const Json facts = describe_scenario(args->config.scenario);
        if (facts.is_null()) {
            std::cerr << "velquist-sim: unknown scenario '" << args->config.scenario << "'\n";
            return 2;
        }
        std::cout << facts.dump() << std::endl;
        return 0;
    }
    return run(*args);
}
