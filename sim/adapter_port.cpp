/*
 * Carries bytes between a host and an emulator on the caller's time line, adding the link faults
 * on the way back. write hands host bytes to the emulator; pump collects the output due, shape
 * applies noise and splitting, and deliver queues the pieces on link_, where read picks them up. A
 * drop has two stages: drop_budget_ limits the bytes still let through, then drop_at_ marks the
 * end of the line.
 */
#include "sim/adapter_port.h"

#include <algorithm>

namespace vq::sim {

namespace {

using namespace std::chrono_literals;

constexpr Millis SPLIT_PAUSE{2};
constexpr int NUL_ONE_IN = 8;

MonoTime later(MonoTime a, MonoTime b) {
    return std::max(a, b);
}

}  // namespace

AdapterPort::AdapterPort(std::unique_ptr<AdapterEmulator> emulator, LinkFaults faults,
                         std::shared_ptr<Transcript> transcript)
    : emulator_(std::move(emulator)),
      faults_(faults),
      transcript_(std::move(transcript)),
      random_(faults.seed) {}

Status AdapterPort::write(MonoTime now, std::string_view bytes) {
    // Output already due goes onto the link before the new bytes can change what the emulator has
    // scheduled.
    pump(now);
    if (drop_at_ && now >= *drop_at_)
        return fail(FailureKind::device, "Broken pipe: the simulated adapter hung up");
    if (transcript_) transcript_->record_received(bytes);
    if (drop_budget_) return {};  // the line is already going down
    emulator_->receive(now, bytes);
    if (auto hang_up = emulator_->hang_up_time(); hang_up && !drop_at_) drop_at_ = *hang_up;
    // With drop_after = 1 the second request triggers the drop; 43 pending bytes then leave a
    // budget of 21. The minimum of 1 keeps a tiny answer from giving a budget of zero.
    if (faults_.drop_after && emulator_->requests() > *faults_.drop_after) {
        // Let about half of the answer through, then hang up.
        drop_budget_ = std::max<std::size_t>(1, emulator_->pending_output_bytes() / 2);
    }
    return {};
}

void AdapterPort::pump(MonoTime now) {
    if (drop_at_) return;
    for (TimedChunk& chunk : emulator_->take_due(now)) shape(std::move(chunk));
    // An answer that ended before its budget ran out still ends the line.
    if (drop_budget_ && !drop_at_ && emulator_->pending_output_bytes() == 0) drop_at_ = link_free_;
}

void AdapterPort::shape(TimedChunk chunk) {
    std::string bytes;
    bytes.reserve(chunk.bytes.size() * 2);
    for (const char c : chunk.bytes) {
        // Skipped before the random draws, so a removed prompt uses up none of them.
        if (faults_.no_prompt && c == '>') continue;
        if (faults_.garbage_percent) {
            std::uniform_real_distribution<double> chance(0.0, 100.0);
            if (chance(random_) < *faults_.garbage_percent) {
                // Line noise: high bytes that no answer contains.
                std::uniform_int_distribution<int> noise(0x80, 0xFF);
                bytes += char(noise(random_));
            }
        }
        if (faults_.nul && std::uniform_int_distribution<int>(1, NUL_ONE_IN)(random_) == 1)
            bytes += '\0';
        bytes += c;
    }
    if (bytes.empty()) return;
    const MonoTime at = chunk.at + faults_.latency;
    // Pieces keep their pause from whatever the link sent before them.
    auto piece_at = [&](Millis pause) { return later(at, link_free_ + pause); };
    if (faults_.trickle) {
        for (const char c : bytes) deliver(piece_at(*faults_.trickle), std::string(1, c));
        return;
    }
    if (faults_.split_writes) {
        std::uniform_int_distribution<std::size_t> piece(1, 6);
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t take = std::min(piece(random_), bytes.size() - i);
            deliver(piece_at(SPLIT_PAUSE), bytes.substr(i, take));
            i += take;
        }
        return;
    }
    deliver(at, std::move(bytes));
}

void AdapterPort::deliver(MonoTime at, std::string bytes) {
    if (drop_at_) return;
    // Nothing overtakes earlier bytes, so link_ stays sorted and read need look at its front
    // alone.
    at = later(at, link_free_);
    link_free_ = at;
    if (drop_budget_) {
        // An exact fit also ends the line. With 21 bytes left, a piece of 30 is cut to 21, and
        // later pieces are refused above.
        if (bytes.size() >= *drop_budget_) {
            bytes.resize(*drop_budget_);
            drop_at_ = at;
        }
        *drop_budget_ -= bytes.size();
    }
    link_.push_back({at, std::move(bytes)});
}

LinkRead AdapterPort::read(MonoTime now, std::size_t capacity) {
    pump(now);
    LinkRead out;
    while (!link_.empty() && link_.front().at <= now && out.bytes.size() < capacity) {
        TimedChunk& head = link_.front();
        const std::size_t take = std::min(capacity - out.bytes.size(), head.bytes.size());
        out.bytes.append(head.bytes, 0, take);
        head.bytes.erase(0, take);
        if (head.bytes.empty()) link_.pop_front();
    }
    if (!out.bytes.empty()) {
        if (transcript_) transcript_->record_sent(out.bytes);
        return out;
    }
    // Bytes sent before the drop are handed over first; the close shows once the link is empty.
    out.closed = link_.empty() && drop_at_ && now >= *drop_at_;
    return out;
}

std::optional<MonoTime> AdapterPort::next_event() const {
    std::optional<MonoTime> next;
    auto consider = [&](std::optional<MonoTime> t) {
        if (t && (!next || *t < *next)) next = t;
    };
    // The emulator's time leaves out latency and pauses, so a caller may wake with nothing to
    // read. That read pumps the chunk onto the link, and the next call gives its real time.
    if (!link_.empty()) consider(link_.front().at);
    if (!drop_at_)
        consider(emulator_->next_output_time());
    else
        consider(drop_at_);
    return next;
}

}  // namespace vq::sim
