#pragma once
// Finding out how the vehicle answers, right after the adapter bring-up:
// classic OBD (a Mode 01 PID 00 answer), else OBD or ZEV on UDS (an answer
// to ReadDataByIdentifier F810 on 11-bit, then on 29-bit CAN), else nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter/vehicle_dialogue.h"
#include "base/result.h"
#include "transport/adapter_link.h"

namespace vq {

struct ProbeEntry {
    std::vector<std::uint8_t> payload;
    std::optional<std::string> header;
};

// Sends `request` (on the CAN bus, when one is given) and lists the
// answers. "NO DATA" and time-outs are no answers, not failures.
[[nodiscard]] Result<std::vector<ProbeEntry>> probe_vehicle(
    AdapterLink& link, const std::vector<std::uint8_t>& request, const CanBus* bus);

struct DiscoveryOutcome {
    enum class Kind { classic, uds, none };
    Kind kind = Kind::none;
    std::size_t classic_responders = 0;
    // The CAN bus of every UDS responder, in probe order.
    std::vector<CanBus> uds_responders;
};

[[nodiscard]] Result<DiscoveryOutcome> discover_vehicle(AdapterLink& link);

}  // namespace vq
