#pragma once
// Helpers shared by the simulator's tests: talk to an in-process adapter the
// way a host does, on a FakeClock.
#include <string>
#include <string_view>

#include "base/clock.h"
#include "transport/byte_stream.h"

namespace vq::sim::test_support {

// Writes `bytes`, then reads until `until` has arrived (">" by default), the
// stream ends, or `limit` of clock time has passed without it.
inline std::string talk(ByteStream& stream, Clock& clock, std::string_view bytes,
                        std::string_view until = ">", Millis limit = Millis(10000)) {
    if (!bytes.empty() && !stream.write_all(bytes)) return "<write failed>";
    std::string got;
    const MonoTime give_up = clock.now() + limit;
    char buffer[256];
    while (clock.now() < give_up) {
        const ReadResult r = stream.read(buffer, sizeof buffer);
        if (r.outcome == ReadOutcome::error) return got + "<error>";
        if (r.outcome == ReadOutcome::data && r.count == 0) return got + "<closed>";
        got.append(buffer, r.count);
        if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
}

// Everything that arrives within `window` of clock time.
inline std::string drain(ByteStream& stream, Clock& clock, Millis window) {
    return talk(stream, clock, "", "", window);
}

}  // namespace vq::sim::test_support
