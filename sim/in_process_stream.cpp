// The in-process front end: a ByteStream whose reads wait on a Clock.
#include <algorithm>
#include <cstring>

#include "sim/garage.h"
#include "sim/scenarios.h"

namespace vq::sim {

namespace {

// The clock is held by reference and must outlive the stream; the port is owned.
class ClockedStream final : public ByteStream {
public:
    ClockedStream(Clock& clock, std::unique_ptr<AdapterPort> port)
        : clock_(clock), port_(std::move(port)) {}

    ReadResult read(char* buffer, std::size_t capacity) override {
        const MonoTime deadline = clock_.now() + timeout_;
        for (;;) {
            const MonoTime now = clock_.now();
            // The port is asked before the deadline is tested, so a timeout of zero still delivers
            // bytes that are ready. It must not return more than capacity, because the copy below
            // takes all it got.
            LinkRead got = port_->read(now, capacity);
            if (!got.bytes.empty()) {
                std::memcpy(buffer, got.bytes.data(), got.bytes.size());
                return {ReadOutcome::data, got.bytes.size(), {}};
            }
            // A hung-up peer reads as end of stream, as a closed socket does.
            if (got.closed) return {ReadOutcome::data, 0, {}};
            if (now >= deadline) return {ReadOutcome::timed_out, 0, {}};
            MonoTime wake = deadline;
            // Sleeps until the port's next event or the deadline, whichever comes first: with 240
            // ms left and an event in 35 ms it sleeps 35 ms, then reads again. An event that is
            // not later than now is ignored, so the sleep is longer than zero.
            if (const auto next = port_->next_event(); next && *next > now)
                wake = std::min(wake, *next);
            clock_.sleep_for(wake - now);
        }
    }

    Status write_all(std::string_view bytes) override { return port_->write(clock_.now(), bytes); }
    Status flush() override { return {}; }
    Status set_timeout(Millis timeout) override {
        // A negative timeout becomes zero, which makes read a single poll.
        timeout_ = std::max(timeout, Millis(0));
        return {};
    }
    Millis timeout() const override { return timeout_; }

private:
    Clock& clock_;
    std::unique_ptr<AdapterPort> port_;
    Millis timeout_{240};
};

Result<SimHandle> open_in_process(Clock& clock, const SimConfig& config, AdapterKind kind) {
    auto garage = Garage::open(clock.now(), config);
    if (!garage) return std::unexpected(garage.error());
    // The port and the returned handle share this one transcript.
    auto transcript = std::make_shared<Transcript>();
    auto port =
        kind == AdapterKind::elm327 ? garage->elm327(transcript) : garage->bridge(transcript);
    return SimHandle{make_clocked_stream(clock, std::move(port)), garage->car(), transcript};
}

}  // namespace

std::unique_ptr<ByteStream> make_clocked_stream(Clock& clock, std::unique_ptr<AdapterPort> port) {
    return std::make_unique<ClockedStream>(clock, std::move(port));
}

Result<SimHandle> open_in_process_elm327(Clock& clock, const SimConfig& config) {
    return open_in_process(clock, config, AdapterKind::elm327);
}

Result<SimHandle> open_in_process_bridge(Clock& clock, const SimConfig& config) {
    return open_in_process(clock, config, AdapterKind::bridge);
}

Json describe_scenario(std::string_view name) {
    auto scenario = find_scenario(name);
    if (!scenario) return nullptr;
    // A temporary car started at time zero is enough here, so describing a scenario needs no
    // clock.
    return SimulatedCar(std::move(*scenario), MonoTime{}).describe();
}

}  // namespace vq::sim
