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
#include "transport/traffic_log.h"

namespace vq {

enum class LinkKind {
    serial,  // serial port; also serves paired Bluetooth endpoints
    tcp,
};

// Read time-out of a link outside the short drains.
inline constexpr Millis LINK_READ_TIMEOUT{240};

struct AdapterLink {
    LinkKind kind = LinkKind::serial;
    std::unique_ptr<ByteStream> stream;
    // Names the current bus set-up ("Auto detect", the "AT DP" answer, the
    // connect's discovery label, a bridge label).
    std::string protocol_label;
    // CAN identifier requests go to: upper-case hex, no blanks.
    std::string header = "7DF";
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
};

// Link operations around the exchange.
[[nodiscard]] Status set_read_timeout(AdapterLink& link, Millis timeout);
[[nodiscard]] Status write_all(AdapterLink& link, std::string_view bytes);

}  // namespace vq
