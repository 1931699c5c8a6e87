/*
 * Waiting and reading on an adapter link within time limits, all measured on link.clock. wait_end
 * turns a time-out into an end point, read_until collects bytes up to such a point, and both it
 * and pause also respect the link's own deadline. The traffic notes and the flush are optional
 * extras that do nothing when the link has no log or is not serial.
 */
#include "adapter/link_io.h"

#include <algorithm>

namespace vq {
void drain(AdapterLink& link, std::size_t chunk_size, std::string* kept) {
    if (!link.stream) return;
    std::string chunk(chunk_size, '\0');
    MonoTime start = link.clock->now();
    std::size_t total = 0;
    // Both limits are checked between reads, so the total can pass the byte limit by less than one
    // chunk.
    while (total < DRAIN_BYTE_LIMIT && link.clock->since(start) < DRAIN_TIME_LIMIT) {
        ReadResult read = link.stream->read(chunk.data(), chunk.size());
        if (read.outcome != ReadOutcome::data || read.count == 0) return;
        total += read.count;
        if (kept) kept->append(chunk.data(), read.count);
    }
}

Result<bool> read_until(AdapterLink& link, MonoTime deadline, std::size_t chunk_size,
                        std::string& received,
                        const std::function<bool(std::string_view)>& complete) {
    std::string chunk(chunk_size, '\0');
    // With the deadline already past, nothing is read and the result is false, whatever `received`
    // holds.
    for (MonoTime now; (now = link.clock->now()) < deadline && !deadline_passed(link);) {
        ReadResult read = link.stream->read(chunk.data(), chunk.size());
        if (read.outcome == ReadOutcome::timed_out) continue;
        if (read.closed())
            return fail(FailureKind::link_closed,
                        read.error.empty() ? std::string(LINK_CLOSED_TEXT) : read.error);
        if (read.outcome == ReadOutcome::error) return fail(FailureKind::device, read.error);
        received.append(chunk.data(), read.count);
        // The test sees the whole buffer, including bytes the caller left in it, so an end mark
        // split over two reads is still found.
        if (complete(received)) return true;
    }
    return false;
}

MonoTime wait_end(const AdapterLink& link, Millis timeout) {
    const MonoTime end = link.clock->now() + timeout;
    return link.deadline ? std::min(end, *link.deadline) : end;
}

bool deadline_passed(const AdapterLink& link) {
    if (link.abandoned && link.abandoned->load()) return true;
    return link.deadline && link.clock->now() >= *link.deadline;
}

void pause(AdapterLink& link, Millis duration) {
    const MonoTime now = link.clock->now();
    const MonoTime end = wait_end(link, duration);
    // With 200 ms left on the link, a pause of 500 ms sleeps 200 ms; past the deadline it does not
    // sleep.
    if (end > now) link.clock->sleep_for(end - now);
}

void begin_exchange_note(AdapterLink& link) {
    if (link.traffic) link.traffic->begin_exchange();
}

void note_traffic(AdapterLink& link, TrafficDirection direction, std::string_view block) {
    if (link.traffic) link.traffic->record(direction, block, link.clock->utc_now());
}

void flush_if_serial(AdapterLink& link) {
    if (link.kind == LinkKind::serial && link.stream) (void)link.stream->flush();
}

}  // namespace vq
