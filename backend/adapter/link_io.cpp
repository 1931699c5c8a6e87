#include "adapter/link_io.h"

#include <algorithm>

namespace vq {
namespace {
constexpr Millis EMPTY_READ_PAUSE{10};
}

void drain(AdapterLink& link, std::size_t chunk_size, std::string* kept) {
    if (!link.stream) return;
    std::string chunk(chunk_size, '\0');
    MonoTime start = link.clock->now();
    std::size_t total = 0;
    while (total < DRAIN_BYTE_LIMIT && link.clock->since(start) < DRAIN_TIME_LIMIT) {
        ReadResult read = link.stream->read(chunk.data(), chunk.size());
        if (read.outcome != ReadOutcome::data || read.count == 0) return;
        total += read.count;
        if (kept) kept->append(chunk.data(), read.count);
    }
}

void pause_after_empty_read(AdapterLink& link, MonoTime deadline) {
    auto left = deadline - link.clock->now();
    if (left > std::chrono::nanoseconds::zero())
        link.clock->sleep_for(std::min<std::chrono::nanoseconds>(left, EMPTY_READ_PAUSE));
}

void flush_if_serial(AdapterLink& link) {
    if (link.kind == LinkKind::serial && link.stream) (void)link.stream->flush();
}

}  // namespace vq
