#include "adapter/elm327_setup.h"

#include "adapter/exchange.h"
#include "adapter/link_io.h"

namespace vq {
namespace {

// The adapter restarts after "AT Z" (or "AT WS") and prints its banner; what
// is left of it is drained before the next command. "AT D" only answers OK.
struct ResetStep {
    std::string_view command;
    Millis timeout;
    Millis pause;
};

ResetStep reset_step(AdapterReset reset) {
    switch (reset) {
        case AdapterReset::warm_start:
            return {"AT WS", Millis{3400}, Millis{200}};
        case AdapterReset::defaults:
            return {"AT D", Millis{1800}, Millis{0}};
        case AdapterReset::full:
            break;
    }
    return {"AT Z", Millis{3400}, Millis{1200}};
}

constexpr Millis RESET_DRAIN_TIMEOUT{3};
constexpr std::size_t RESET_DRAIN_CHUNK = 256;
constexpr Millis HEADER_TIMEOUT{900};

// "?" is the adapter saying it did not take the command (a lost first byte
// reads "T SP 6"): that command failed, whatever follows.
Status run(AdapterLink& link, std::string_view command, Millis timeout) {
    auto response = exchange(link, command, timeout);
    if (!response) return std::unexpected(response.error());
    if (response->frames.empty() && response->lines == std::vector<std::string>{"?"})
        return fail(FailureKind::device, "ELM327 did not take the command " +
                                             std::string(command) + " (?)");
    return {};
}

void drain_after_reset(AdapterLink& link) {
    (void)set_read_timeout(link, RESET_DRAIN_TIMEOUT);
    drain(link, RESET_DRAIN_CHUNK);
    (void)set_read_timeout(link, LINK_READ_TIMEOUT);
}

}  // namespace

Status initialise_adapter(AdapterLink& link, const ProtocolDescriptor& protocol,
                          AdapterReset reset) {
    const ResetStep step = reset_step(reset);
    if (auto restarted = run(link, step.command, step.timeout); !restarted) return restarted;
    pause(link, step.pause);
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

    auto described = exchange(link, "AT DP", Millis{2200});  // any answer names the bus
    if (!described) return std::unexpected(described.error());
    link.protocol_label = described->raw.empty() ? std::string(protocol.name) : described->raw;

    // Headers on as the last word before the vehicle probes, whatever the
    // describe did to the adapter.
    return run(link, "AT H1", Millis{1800});
}

Status select_elm327_can_bus(AdapterLink& link, const CanBus& bus) {
    if (auto regulated = check_regulated_bitrate(bus); !regulated) return regulated;
    const bool extended = bus.width == CanIdWidth::bits29;
    if (auto selected = run(link, extended ? "AT SP 7" : "AT SP 6", Millis{2200}); !selected)
        return selected;
    return set_elm327_header(link, CanId::functional(bus.width));
}

Status set_elm327_header(AdapterLink& link, CanId target) {
    if (auto set = run(link, "AT SH " + target.text(), HEADER_TIMEOUT); !set) return set;
    link.header = target;
    return {};
}

}  // namespace vq
