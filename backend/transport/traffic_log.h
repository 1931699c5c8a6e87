#pragma once
// The lines that went over the adapter link, as they were written and read,
// for the page's Bus Activity view. Bounded in memory: the oldest lines go
// once TRAFFIC_LOG_CAPACITY are kept, and a line is cut at
// TRAFFIC_LINE_LIMIT bytes. Sequence numbers never repeat while the log
// lives, so a reader asks only for what it has not seen yet; lines of one
// exchange share its exchange number.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace vq {

inline constexpr std::size_t TRAFFIC_LOG_CAPACITY = 600;
inline constexpr std::size_t TRAFFIC_LINE_LIMIT = 256;

enum class TrafficDirection {
    sent,
    received,
};

struct TrafficEntry {
    std::uint64_t sequence = 0;
    std::uint64_t exchange = 0;
    SysTime time;
    TrafficDirection direction = TrafficDirection::sent;
    std::string text;
};

class TrafficLog {
public:
    explicit TrafficLog(std::size_t capacity = TRAFFIC_LOG_CAPACITY) : capacity_(capacity) {}

    // The lines recorded from now on belong to a new exchange.
    void begin_exchange() { ++exchange_; }
    // One entry per non-blank line of `block` (split at CR and LF, trimmed).
    void record(TrafficDirection direction, std::string_view block, SysTime time);

    // The kept entries with a sequence number above `after`, oldest first.
    std::vector<TrafficEntry> since(std::uint64_t after) const;
    // The sequence number of the newest entry ever recorded (0 for none).
    std::uint64_t last_sequence() const { return next_sequence_ - 1; }

private:
    std::size_t capacity_;
    std::deque<TrafficEntry> entries_;
    std::uint64_t next_sequence_ = 1;
    std::uint64_t exchange_ = 0;
};

}  // namespace vq
