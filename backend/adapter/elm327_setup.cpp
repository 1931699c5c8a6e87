#include "adapter/elm327_setup.h"

#include "adapter/exchange.h"
#include "adapter/link_io.h"
#include "base/text.h"

namespace vq {
namespace {

// The adapter restarts after "AT Z" and prints its banner; what is left of
// it is drained before the next command.
constexpr Millis RESET_PAUSE{1200};
constexpr Millis RESET_DRAIN_TIMEOUT{3};
constexpr std::size_t RESET_DRAIN_CHUNK = 256;
constexpr std::uint32_t REGULATED_OBD_BITRATE = 500000;

Status run(AdapterLink& link, std::string_view command, Millis timeout) {
    auto response = exchange(link, command, timeout);
    if (!response) return std::unexpected(response.error());
    return {};
}

void drain_after_reset(AdapterLink& link) {
    (void)set_read_timeout(link, RESET_DRAIN_TIMEOUT);
    drain(link, RESET_DRAIN_CHUNK);
    (void)set_read_timeout(link, LINK_READ_TIMEOUT);
}

}  // namespace

Status initialise_adapter(AdapterLink& link, const ProtocolDescriptor& protocol) {
    if (auto reset = run(link, "AT Z", Millis{3400}); !reset) return reset;
    pause(link, RESET_PAUSE);
    drain_after_reset(link);

    std::string select_protocol = "AT SP " + std::string(protocol.elm);
    const std::pair<std::string_view, Millis> settings[] = {
        {"AT E0", Millis{1800}},                                   // echo off
        {"AT L0", Millis{1800}},                                   // line feeds off
        {"AT S0", Millis{1800}},                                   // spaces off
        {select_protocol, Millis{2000}}, {"AT H1", Millis{1800}},  // headers on
    };
    for (auto [command, timeout] : settings)
        if (auto set = run(link, command, timeout); !set) return set;

    auto described = exchange(link, "AT DP", Millis{2200});
    if (!described) return std::unexpected(described.error());
    link.protocol_label = described->raw.empty() ? std::string(protocol.name) : described->raw;

    // Headers on as the last word before the vehicle probes, whatever the
    // describe did to the adapter.
    return run(link, "AT H1", Millis{1800});
}

Status set_can_addressing(AdapterLink& link, const CanAddressing& addressing) {
    if (addressing.kind != AddressingKind::can11 && addressing.kind != AddressingKind::can29)
        return fail("ELM327/PiCAN2 connection is not a DoIP transport");
    if (addressing.bitrate != REGULATED_OBD_BITRATE)
        return fail("Unsupported regulated OBD CAN bitrate: " + std::to_string(addressing.bitrate));

    bool extended = addressing.kind == AddressingKind::can29;
    if (auto selected = run(link, extended ? "AT SP 7" : "AT SP 6", Millis{2200}); !selected)
        return selected;
    std::string header = text::hex_number(addressing.functional_id, extended ? 8 : 3);
    if (auto set = run(link, "AT SH " + header, Millis{1800}); !set) return set;
    link.header = std::move(header);
    return {};
}

}  // namespace vq
