#include "transport/traffic_log.h"

#include "base/text.h"

namespace vq {

void TrafficLog::record(TrafficDirection direction, std::string_view block, SysTime time) {
    while (!block.empty()) {
        const std::size_t end = block.find_first_of("\r\n");
        const std::string_view line = text::trim(block.substr(0, end));
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
        if (line.empty() || capacity_ == 0) continue;
        if (entries_.size() == capacity_) entries_.pop_front();
        entries_.push_back({next_sequence_++, exchange_, time, direction,
                            std::string(line.substr(0, TRAFFIC_LINE_LIMIT))});
    }
}

std::vector<TrafficEntry> TrafficLog::since(std::uint64_t after) const {
    // Sequence numbers of the kept entries are consecutive, so the first one
    // wanted is found by arithmetic rather than by a search.
    if (entries_.empty() || after >= entries_.back().sequence) return {};
    const std::uint64_t first = entries_.front().sequence;
    const std::size_t skip = after < first ? 0 : std::size_t(after - first + 1);
    return {entries_.begin() + std::ptrdiff_t(skip), entries_.end()};
}

}  // namespace vq
