/*
 * Finds out which kind of OBD the vehicle speaks by sending probes and counting the answers that
 * fit. discover_vehicle tries the classic probe first, and one fitting answer ends the search;
 * otherwise it sends the UDS probe on each listed CAN bus. A silent vehicle gives Kind::none,
 * while a link error ends discovery with that error.
 */
#include "session/vehicle_discovery.h"

#include "adapter/j1979.h"
#include "base/text.h"

namespace vq {
namespace {

constexpr Millis PROBE_TIMEOUT{4200};

const std::vector<std::uint8_t> CLASSIC_PROBE{j1979::CURRENT_DATA, j1979::PID_SUPPORTED_01_20};
const std::vector<std::uint8_t> UDS_PROBE{j1979::UDS_READ_DATA_BY_IDENTIFIER, j1979::UDS_DID_HIGH,
                                          j1979::UDS_DID_SUPPORTED};

// No UDS probe runs at 250 kbit/s: the regulated OBD-on-UDS buses run at 500.
const CanBus UDS_PROBE_BUSES[] = {
    {CanIdWidth::bits11, iso15765::REGULATED_BITRATE},
    {CanIdWidth::bits29, iso15765::REGULATED_BITRATE},
};

bool is_classic_responder(const ProbeEntry& entry) {
    return entry.payload.size() >= 2 && entry.payload[0] == j1979::CURRENT_DATA_RESPONSE &&
           entry.payload[1] == j1979::PID_SUPPORTED_01_20;
}

// Fits only 62 F8 10 followed by 01; a shorter answer or another fourth byte does not count. The
// size test guards the index reads.
bool is_uds_responder(const ProbeEntry& entry) {
    const auto& p = entry.payload;
    return p.size() >= 4 && p[0] == j1979::UDS_READ_DATA_BY_IDENTIFIER_RESPONSE &&
           p[1] == j1979::UDS_DID_HIGH && p[2] == j1979::UDS_DID_SUPPORTED && p[3] == 0x01;
}

std::vector<ProbeEntry> entries_of(const AdapterResponse& response) {
    std::vector<ProbeEntry> entries;
    // "NO DATA" anywhere in the raw text, in upper or lower case, discards the parsed frames as
    // well.
    if (text::icontains(response.raw, "NO DATA")) return entries;
    for (const auto& frame : response.frames) entries.push_back({frame.payload, frame.header});
    return entries;
}

}  // namespace

Result<std::vector<ProbeEntry>> probe_vehicle(AdapterLink& link,
                                              const std::vector<std::uint8_t>& request,
                                              const CanBus* bus) {
    const VehicleDialogue& dialogue = dialogue_for(link);
    // Without a bus, the request goes out on whatever the adapter has selected already.
    if (bus) {
        if (auto set = dialogue.select_can_bus(link, *bus); !set)
            return std::unexpected(set.error());
    }
    auto response = dialogue.request(link, {request}, PROBE_TIMEOUT);
    if (!response) {
        // Silence on this addressing is an answer: nobody is there.
        if (response.error().kind == FailureKind::no_answer) return std::vector<ProbeEntry>{};
        return std::unexpected(response.error());
    }
    return entries_of(*response);
}

Result<DiscoveryOutcome> discover_vehicle(AdapterLink& link) {
    DiscoveryOutcome outcome;
    auto classic = probe_vehicle(link, CLASSIC_PROBE, nullptr);
    if (!classic) return std::unexpected(classic.error());
    for (const auto& entry : *classic)
        if (is_classic_responder(entry)) ++outcome.classic_responders;
    if (outcome.classic_responders > 0) {
        outcome.kind = DiscoveryOutcome::Kind::classic;
        return outcome;
    }

    // Both probes run even when the first found responders.
    for (const auto& bus : UDS_PROBE_BUSES) {
        auto answers = probe_vehicle(link, UDS_PROBE, &bus);
        if (!answers) return std::unexpected(answers.error());
        // The bus is added once per fitting answer, not once per bus: two ECUs on 11-bit CAN and
        // one on 29-bit give three entries.
        for (const auto& entry : *answers)
            if (is_uds_responder(entry)) outcome.uds_responders.push_back(bus);
    }
    if (!outcome.uds_responders.empty()) outcome.kind = DiscoveryOutcome::Kind::uds;
    return outcome;
}

}  // namespace vq
