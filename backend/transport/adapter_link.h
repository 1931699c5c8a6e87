#pragma once
// The open connection to an adapter, owned by the vehicle session. Dropping
// the link closes the port or socket at once.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "transport/adapter_kind.h"
#include "transport/byte_stream.h"
#include "transport/iso15765.h"
#include "transport/traffic_log.h"

namespace vq {

enum class LinkKind {
    serial,  // serial port; also serves paired Bluetooth endpoints
    tcp,
};

// Read time-out of a link outside the short drains.
inline constexpr Millis LINK_READ_TIMEOUT{240};

// Whether requests that a known number of ECUs will answer carry that number
// as a trailing hex digit ("010C1"), so that an ELM327 returns as soon as the
// answers are in instead of listening out its time-out.
enum class ResponseCountHints {
    off,       // never: the CAN bridge, hints switched off, a link made by hand
    untried,   // on; no hinted request answered yet
    accepted,  // on; the adapter answered a hinted request
    refused,   // the adapter answered "?" to the digit: plain requests from now on
};

// The ELM327's answer time-out ("AT ST") as the dialogue tunes it: an
// adapter that listens out its whole time-out although it was told how many
// answers to expect gets a time-out fitted to the answer times it showed.
struct AnswerWaitTuning {
    bool enabled = true;
    int full_waits = 0;                  // hinted answers in a row whose prompt came late
    std::chrono::milliseconds slowest{0};  // the slowest first answer byte seen
    std::optional<std::chrono::milliseconds> tuned;  // the time-out set; none: the adapter's own
};

struct AdapterLink {
    LinkKind kind = LinkKind::serial;
    std::unique_ptr<ByteStream> stream;
    // Names the current bus set-up ("Auto detect", the "AT DP" answer, the
    // connect's discovery label, a bridge label).
    std::string protocol_label;
    // The CAN identifier requests go to.
    CanId header = CanId::functional(CanIdWidth::bits11);
    // Selects the exchange's dialogue; fixed when the link is opened.
    AdapterKind adapter = AdapterKind::elm327;
    // Time source for deadlines and pauses on this link.
    Clock* clock = &real_clock();
    // Set while a connect attempt owns the link: the end of the connect's
    // budget. No exchange, wait or pause on the link goes past it, so a
    // connect answers in time even when its last attempt has just begun.
    std::optional<MonoTime> deadline;
    // Set while a connect attempt owns the link: true once the program is
    // shutting down, which ends the attempt as its deadline would.
    const std::atomic<bool>* abandoned = nullptr;
    // Where the lines written and read are noted for the operator; none when
    // nobody reads them. Owned by whoever outlives the link.
    TrafficLog* traffic = nullptr;
    // Set by the connect; the ELM327 dialogue moves it on as the adapter shows
    // what it does with the digit.
    ResponseCountHints response_count_hints = ResponseCountHints::off;
    AnswerWaitTuning answer_wait;
};

// Link operations around the exchange.
[[nodiscard]] Status set_read_timeout(AdapterLink& link, Millis timeout);
[[nodiscard]] Status write_all(AdapterLink& link, std::string_view bytes);

}  // namespace vq
