#pragma once
// One simulated car with the run's options, and fresh adapters plugged into
// it on demand: every TCP connection and every demo-mode open gets its own
// adapter state, all of them talking to the same car.
#include <atomic>
#include <memory>

#include "sim/adapter_port.h"
#include "sim/can_bridge_emulator.h"
#include "sim/elm327_emulator.h"
#include "sim/sim.h"

namespace vq::sim {

enum class AdapterKind { elm327, bridge };

struct SimOptions {
    CarBehaviour car;
    LinkFaults link;
    Elm327Options elm;
    BridgeOptions bridge;
};

[[nodiscard]] Result<SimOptions> parse_options(const SimConfig& config);

class Garage {
public:
    [[nodiscard]] static Result<Garage> open(MonoTime engine_start, const SimConfig& config);

    const std::shared_ptr<SimulatedCar>& car() const { return car_; }
    std::unique_ptr<AdapterPort> elm327(std::shared_ptr<Transcript> transcript) const;
    std::unique_ptr<AdapterPort> bridge(std::shared_ptr<Transcript> transcript) const;
    std::unique_ptr<AdapterPort> adapter(AdapterKind kind,
                                         std::shared_ptr<Transcript> transcript) const;

private:
    Garage(std::shared_ptr<SimulatedCar> car, SimOptions options)
        : car_(std::move(car)),
          options_(std::move(options)),
          ports_opened_(std::make_shared<std::atomic<std::uint32_t>>(0)) {}
    LinkFaults next_link() const;

    std::shared_ptr<SimulatedCar> car_;
    SimOptions options_;
    // Each adapter gets its own noise; front-end threads open them concurrently.
    std::shared_ptr<std::atomic<std::uint32_t>> ports_opened_;
};

// A ByteStream over an adapter port, on `clock` (the real clock in demo mode,
// a FakeClock in tests).
std::unique_ptr<ByteStream> make_clocked_stream(Clock& clock, std::unique_ptr<AdapterPort> port);

}  // namespace vq::sim
