#pragma once
// Reading helpers shared by the ELM327 and CAN-bridge dialogues.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "transport/adapter_link.h"

namespace vq {

// Reads and discards (or, with `kept`, collects) whatever the adapter has
// already sent, until a read brings nothing. A peer that never falls quiet
// cannot hold the caller: the drain gives up after DRAIN_TIME_LIMIT or
// DRAIN_BYTE_LIMIT bytes.
inline constexpr Millis DRAIN_TIME_LIMIT{2000};
inline constexpr std::size_t DRAIN_BYTE_LIMIT = 64 * 1024;
void drain(AdapterLink& link, std::size_t chunk_size, std::string* kept = nullptr);

// Reads `chunk_size` pieces into `received` until `complete(received)` holds
// (true) or the deadline has passed (false); a read error other than a
// time-out gives the transport's text. A peer that closed the stream or a
// device that hung up ends the wait at once (FailureKind::link_closed, the
// hang-up's text or LINK_CLOSED_TEXT): nothing more can come. A read may
// start just before the deadline and last one read time-out.
inline constexpr std::string_view LINK_CLOSED_TEXT = "the adapter closed the link";
[[nodiscard]] Result<bool> read_until(AdapterLink& link, MonoTime deadline, std::size_t chunk_size,
                                      std::string& received,
                                      const std::function<bool(std::string_view)>& complete);

// When a wait of `timeout` that starts now ends: brought forward to the
// link's deadline when that comes first.
MonoTime wait_end(const AdapterLink& link, Millis timeout);
// A connect abandoned at shutdown has passed its deadline too.
bool deadline_passed(const AdapterLink& link);
// Sleeps on the link's clock, but not past its deadline.
void pause(AdapterLink& link, Millis duration);

// Notes what went over the link in its traffic log, when it has one. The
// exchange numbers follow begin_exchange_note.
void begin_exchange_note(AdapterLink& link);
void note_traffic(AdapterLink& link, TrafficDirection direction, std::string_view block);

// Writes are followed by a flush on serial links, whose failure changes
// nothing for the dialogue.
void flush_if_serial(AdapterLink& link);

}  // namespace vq
