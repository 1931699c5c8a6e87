#pragma once
// The common shape of the emulated adapters. An emulator is a pure state
// machine on an explicit time line: bytes from the host arrive at an instant,
// each complete command is processed at once, and its answer is scheduled as
// chunks at the instants the real device would put them on the wire. Front
// ends (in-process stream, TCP, pseudo-terminal) only move bytes and time.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace vq::sim {

struct TimedChunk {
    MonoTime at;
    std::string bytes;
};

class AdapterEmulator {
public:
    virtual ~AdapterEmulator() = default;

    // Bytes from the host, arriving at `now` (never earlier than a previous call).
    virtual void receive(MonoTime now, std::string_view bytes) = 0;

    // Vehicle requests received so far (OBD requests; bridge SEND lines).
    virtual std::uint64_t requests() const = 0;

    // When the device drops the link by itself (a clone that closes its
    // Bluetooth link on a reset); nothing while it keeps it.
    virtual std::optional<MonoTime> hang_up_time() const { return std::nullopt; }

    // Output the device has sent by `now`, oldest first; removed from the queue.
    std::vector<TimedChunk> take_due(MonoTime now);
    std::optional<MonoTime> next_output_time() const;
    std::size_t pending_output_bytes() const;

protected:
    // Keeps time order; chunks at the same instant stay in push order.
    void emit(MonoTime at, std::string bytes);
    // Forgets every chunk scheduled after `at` (an interrupted answer).
    void cancel_after(MonoTime at);

private:
    std::deque<TimedChunk> output_;
};

}  // namespace vq::sim
