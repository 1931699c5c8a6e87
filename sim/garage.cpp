/*
 * Turns a SimConfig into one simulated car and hands out adapters for it. parse_options()
 * translates the textual faults into typed options for the car, the link and the two emulators,
 * and gives up at the first bad entry. Garage::open() finds the scenario, parses the options and
 * creates the car; elm327() and bridge() then wrap a new emulator on that car in an AdapterPort,
 * with link faults from next_link(). Copies of a Garage share the car and the port counter through
 * shared pointers.
 */
#include "sim/garage.h"

#include <charconv>
#include <cmath>

#include "base/text.h"
#include "sim/scenarios.h"

namespace vq::sim {

namespace {

std::optional<double> parse_number(std::string_view s) {
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text has to be a number: "20ms" and "" are refused. from_chars also accepts "inf"
    // and "nan", hence the isfinite test.
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

Result<SimOptions> parse_options(const SimConfig& config) {
    SimOptions options;
    // Set before the faults are read, so a latency-ms fault overrides config.latency. Of two
    // entries with the same number fault the later one wins.
    options.link.latency = config.latency;
    options.link.seed = config.seed;
    for (const std::string& fault : config.faults) {
        // "reset-ms=20" gives the name "reset-ms" and the value "20". Without '=' the name is the
        // whole text and the value is absent, while "trickle=" has an empty value, which
        // parse_number() refuses.
        const auto equals = fault.find('=');
        const std::string name = fault.substr(0, equals);
        const std::optional<std::string> value =
            equals == std::string::npos ? std::nullopt : std::optional(fault.substr(equals + 1));
        // The fallback serves only faults that may stand alone. Those that need a value test
        // `value` first, so the 0 they pass is never used.
        auto number = [&](double fallback) -> std::optional<double> {
            if (!value) return fallback;
            return parse_number(*value);
        };
        auto bad = [&] { return fail(FailureKind::device, "Bad simulator fault '" + fault + "'"); };
        // A flag takes no value: "nul" sets the target, "nul=1" is an error.
        auto flag = [&](bool& target) -> Status {
            if (value) return bad();
            target = true;
            return {};
        };
        // Starts as success; only the flag branches assign it, and the check after the chain
        // returns their error.
        Status status;
        if (name == "latency-ms") {
            auto ms = value ? number(0) : std::nullopt;
            if (!ms) return bad();
            options.link.latency = Millis(std::lround(*ms));
        } else if (name == "drop-after") {
            auto n = value ? number(0) : std::nullopt;
            // A count has to be whole, so "3.5" is refused rather than cut to 3.
            if (!n || *n != std::floor(*n)) return bad();
            options.link.drop_after = std::uint64_t(*n);
        } else if (name == "silent-after") {
            auto s = value ? number(0) : std::nullopt;
            if (!s) return bad();
            // Given in seconds and kept in milliseconds: 1.5 becomes 1500.
            options.car.silent_after = Millis(std::lround(*s * 1000));
        } else if (name == "car-time") {
            auto s = value ? number(0) : std::nullopt;
            if (!s) return bad();
            options.car.car_time = Millis(std::lround(*s * 1000));
        } else if (name == "garbage") {
            // A bare "garbage" means 5 percent.
            auto percent = number(5);
            if (!percent || *percent > 100) return bad();
            options.link.garbage_percent = *percent;
        } else if (name == "trickle") {
            auto ms = number(2);
            if (!ms) return bad();
            options.link.trickle = Millis(std::lround(*ms));
        } else if (name == "reset-ms") {
            auto ms = value ? number(0) : std::nullopt;
            if (!ms) return bad();
            options.elm.reset_time = Millis(std::lround(*ms));
        } else if (name == "padding") {
            auto byte = value ? text::parse_hex_byte(*value) : std::nullopt;
            // Exactly two characters are required, so a single digit such as "5" is refused.
            if (!byte || value->size() != 2) return bad();
            options.car.padding = *byte;
        } else if (name == "nul") {
            status = flag(options.link.nul);
        } else if (name == "no-prompt") {
            status = flag(options.link.no_prompt);
        } else if (name == "split-writes") {
            status = flag(options.link.split_writes);
        } else if (name == "interleave") {
            status = flag(options.elm.interleave);
            // One fault sets both emulators. If the flag was refused this copies the unchanged
            // value, and the error is returned below.
            options.bridge.interleave = options.elm.interleave;
        } else if (name == "search-ms") {
            auto ms = value ? number(0) : std::nullopt;
            if (!ms) return bad();
            options.elm.search_time = Millis(std::lround(*ms));
        } else if (name == "error-once" || name == "error-always" || name == "corrupt-once") {
            if (!value || value->empty()) return bad();
            auto& requests = name == "error-once"     ? options.elm.error_once
                             : name == "error-always" ? options.elm.error_always
                                                      : options.elm.corrupt_once;
            // "0100+010c" adds "0100" and "010C". Repeating the fault adds to the set instead of
            // replacing it.
            for (auto request : text::split(*value, '+')) requests.insert(text::to_upper(request));
        } else if (name == "ignore-count-digit") {
            status = flag(options.elm.ignores_count_digit);
        } else if (name == "close-on-reset") {
            status = flag(options.elm.closes_link_on_reset);
        } else if (name == "refuse-count-digit") {
            status = flag(options.elm.refuses_count_digit);
        } else if (name == "lf-stops") {
            status = flag(options.elm.lf_stops);
        } else if (name == "linefeeds") {
            status = flag(options.elm.linefeeds);
        } else if (name == "refuse-clear") {
            status = flag(options.car.refuse_clear);
        } else if (name == "bridge-ok") {
            status = flag(options.bridge.ok_after_send);
        } else if (name == "bridge-compact") {
            status = flag(options.bridge.compact);
        } else {
            // An unknown name is an error, so a misspelt fault cannot pass unnoticed as a run
            // without it.
            return fail(FailureKind::device, "Unknown simulator fault '" + fault + "'");
        }
        if (!status) return std::unexpected(status.error());
    }
    return options;
}

Result<Garage> Garage::open(MonoTime engine_start, const SimConfig& config) {
    auto scenario = find_scenario(config.scenario);
    if (!scenario)
        return fail(FailureKind::device, "Unknown simulator scenario '" + config.scenario +
                                             "' (known: " + text::join(scenario_names(), ", ") +
                                             ")");
    // Scenario and options are both checked before a car is made, so a failed open leaves nothing
    // behind.
    auto options = parse_options(config);
    if (!options) return std::unexpected(options.error());
    auto car = std::make_shared<SimulatedCar>(std::move(*scenario), engine_start, options->car);
    return Garage(std::move(car), std::move(*options));
}

LinkFaults Garage::next_link() const {
    LinkFaults link = options_.link;
    // With seed 7 the first port gets 7, the next 8, and so on, so opening ports in the same order
    // repeats the same seeds. The atomic increment gives threads that open ports at the same time
    // different numbers.
    link.seed = options_.link.seed + (*ports_opened_)++;
    return link;
}

std::unique_ptr<AdapterPort> Garage::elm327(std::shared_ptr<Transcript> transcript) const {
    // The emulator gets a copy of the transcript pointer before the next line moves it into the
    // port, so both hold the same transcript.
    auto emulator = std::make_unique<Elm327Emulator>(car_, options_.elm, transcript);
    return std::make_unique<AdapterPort>(std::move(emulator), next_link(), std::move(transcript));
}

std::unique_ptr<AdapterPort> Garage::bridge(std::shared_ptr<Transcript> transcript) const {
    auto emulator = std::make_unique<CanBridgeEmulator>(car_, options_.bridge, transcript);
    return std::make_unique<AdapterPort>(std::move(emulator), next_link(), std::move(transcript));
}

std::unique_ptr<AdapterPort> Garage::adapter(AdapterKind kind,
                                             std::shared_ptr<Transcript> transcript) const {
    return kind == AdapterKind::elm327 ? elm327(std::move(transcript))
                                       : bridge(std::move(transcript));
}

}  // namespace vq::sim
