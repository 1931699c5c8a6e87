#pragma once
// The simulator's face to tests and to demo mode: open an emulated adapter
// wired to a simulated car, as an in-process ByteStream driven by a Clock.
//
// With a FakeClock everything is instant and deterministic: a command is
// processed when its CR arrives, its answer is scheduled at the clock times a
// real adapter would send it, and read() sleeps on the clock until the next
// byte is due or its time-out passes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "sim/transcript.h"
#include "sim/vehicle.h"
#include "transport/byte_stream.h"

namespace vq::sim {

struct SimConfig {
    std::string scenario = "default";
    Millis latency{0};
    // Faults and knobs, "name" or "name=value" (see README.md): drop-after=N,
    // silent-after=S, garbage[=PERCENT], nul, no-prompt, trickle[=MS],
    // split-writes, interleave, lf-stops, linefeeds, reset-ms=N, refuse-clear,
    // padding=HH, bridge-ok, bridge-compact, latency-ms=N, ignore-count-digit,
    // close-on-reset, search-ms=N, error-once=REQ[+REQ...], error-always=REQ[+...],
    // corrupt-once=REQ[+...] (REQ: the request's hex, "0902").
    std::vector<std::string> faults;
    std::uint32_t seed = 1;
};

struct SimHandle {
    std::unique_ptr<ByteStream> stream;
    std::shared_ptr<SimulatedCar> car;
    std::shared_ptr<Transcript> transcript;
};

[[nodiscard]] Result<SimHandle> open_in_process_elm327(Clock& clock, const SimConfig& config);
[[nodiscard]] Result<SimHandle> open_in_process_bridge(Clock& clock, const SimConfig& config);

// The scenario's facts as the car starts: `vin`, `protocol`, `ecus` (each with
// `address`, `supportedPids`, `confirmed`, `pending`, `permanent`,
// `monitorStatus`, `mil`, ...). Null for an unknown name.
Json describe_scenario(std::string_view name);

}  // namespace vq::sim
