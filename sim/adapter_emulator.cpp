/*
 * Keeps the emulators' scheduled output in one queue sorted by time. emit inserts in order, so the
 * front is the earliest chunk: take_due stops at the first one not yet due, and next_output_time
 * looks no further.
 */
#include "sim/adapter_emulator.h"

#include <algorithm>

namespace vq::sim {

std::vector<TimedChunk> AdapterEmulator::take_due(MonoTime now) {
    std::vector<TimedChunk> due;
    while (!output_.empty() && output_.front().at <= now) {
        due.push_back(std::move(output_.front()));
        output_.pop_front();
    }
    return due;
}

std::optional<MonoTime> AdapterEmulator::next_output_time() const {
    if (output_.empty()) return std::nullopt;
    return output_.front().at;
}

std::size_t AdapterEmulator::pending_output_bytes() const {
    std::size_t total = 0;
    for (const auto& chunk : output_) total += chunk.bytes.size();
    return total;
}

void AdapterEmulator::emit(MonoTime at, std::string bytes) {
    if (bytes.empty()) return;
    // upper_bound lands behind chunks of the same instant; lower_bound would put the newer one
    // first.
    auto position = std::upper_bound(output_.begin(), output_.end(), at,
                                     [](MonoTime t, const TimedChunk& c) { return t < c.at; });
    output_.insert(position, TimedChunk{at, std::move(bytes)});
}

void AdapterEmulator::cancel_after(MonoTime at) {
    std::erase_if(output_, [&](const TimedChunk& c) { return c.at > at; });
}

}  // namespace vq::sim
