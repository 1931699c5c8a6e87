#include "app/traffic_answer.h"

#include <charconv>
#include <cstdint>

#include "base/timestamp.h"

namespace vq {
namespace {

std::uint64_t sequence_from_text(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

Json traffic_answer(const TrafficLog& log, std::string_view since) {
    Json entries = Json::array();
    for (const TrafficEntry& entry : log.since(sequence_from_text(since))) {
        entries.push_back({
            {"direction", entry.direction == TrafficDirection::sent ? "TX" : "RX"},
            {"exchange", entry.exchange},
            {"sequence", entry.sequence},
            {"text", entry.text},
            {"time", utc_timestamp_text(entry.time)},
        });
    }
    return {{"entries", std::move(entries)}, {"last", log.last_sequence()}};
}

}  // namespace vq
