#pragma once
// The wire between an emulated adapter and the host, with the faults a real
// link shows: latency, bytes trickling or arriving in pieces, line noise, NUL
// bytes, a lost prompt, and a connection that drops in the middle of an
// answer. Front ends move bytes through it; it never touches a clock itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sim/adapter_emulator.h"
#include "sim/transcript.h"

namespace vq::sim {

struct LinkFaults {
    Millis latency{0};                        // every byte arrives this much later
    std::optional<std::uint64_t> drop_after;  // vehicle requests answered before the drop
    std::optional<double> garbage_percent;    // chance of a stray byte before each byte
    bool nul = false;                         // NUL bytes sprinkled into the answers
    bool no_prompt = false;                   // the ">" never arrives
    std::optional<Millis> trickle;            // one byte per write, this pause between
    bool split_writes = false;                // answers in pieces of 1-6 bytes
    std::uint32_t seed = 1;
};

struct LinkRead {
    std::string bytes;
    bool closed = false;  // the peer has gone: nothing more will ever come
};

class AdapterPort {
public:
    AdapterPort(std::unique_ptr<AdapterEmulator> emulator, LinkFaults faults,
                std::shared_ptr<Transcript> transcript);

    // Host bytes arriving at `now`. Fails once the connection has dropped.
    [[nodiscard]] Status write(MonoTime now, std::string_view bytes);

    // The bytes due at `now`, at most `capacity` (the rest stays for the next
    // read), or nothing.
    LinkRead read(MonoTime now, std::size_t capacity);

    // When something happens next on the host side (a byte or the close).
    std::optional<MonoTime> next_event() const;

    bool dropped() const { return drop_at_.has_value(); }

private:
    void pump(MonoTime now);
    void shape(TimedChunk chunk);
    void deliver(MonoTime at, std::string bytes);

    std::unique_ptr<AdapterEmulator> emulator_;
    LinkFaults faults_;
    std::shared_ptr<Transcript> transcript_;
    std::mt19937 random_;
    std::deque<TimedChunk> link_;
    MonoTime link_free_{};
    // Drop: bytes still allowed through, and when the line went dead.
    std::optional<std::size_t> drop_budget_;
    std::optional<MonoTime> drop_at_;
};

}  // namespace vq::sim
