/*
 * Turns a connection profile into the ports, protocols and bauds that a connect works through. A
 * pican2 adapter gets a fixed protocol list and its single baud. Any other adapter starts from the
 * profile's own protocol and baud, so the requested setting is tried first, and fallbacks not yet
 * listed follow it.
 */
#include "session/connect_candidates.h"

#include <algorithm>

namespace vq {
namespace {

constexpr std::size_t MAX_PORTS = 3;

constexpr std::string_view BRIDGE_PROTOCOLS[] = {"iso15765-11-500", "iso15765-29-500",
                                                 "iso15765-11-250", "iso15765-29-250"};
constexpr std::string_view ESCALATION_PROTOCOLS[] = {"auto", "iso15765-11-500", "iso15765-29-500"};
constexpr std::string_view FALLBACK_BAUDS[] = {"38400", "115200", "9600"};
constexpr std::string_view SERIAL_TRANSPORT = "usb";

bool is_bridge(const ConnectionProfile& profile) {
    return profile.adapter.kind == AdapterKind::pican2;
}

// An id the catalog lacks is skipped, and one already listed keeps its earlier place: with
// iso15765-29-500 requested, escalation yields that, then auto, then iso15765-11-500.
void add_protocol_once(std::vector<ProtocolDescriptor>& protocols, std::string_view id) {
    const ProtocolDescriptor* row = find_protocol(id);
    if (!row) return;
    const bool present = std::any_of(protocols.begin(), protocols.end(),
                                     [&](const ProtocolDescriptor& p) { return p.id == id; });
    if (!present) protocols.push_back(*row);
}

std::vector<ProtocolDescriptor> protocol_candidates(const ConnectionProfile& profile) {
    std::vector<ProtocolDescriptor> protocols;
    if (is_bridge(profile)) {
        for (auto id : BRIDGE_PROTOCOLS) add_protocol_once(protocols, id);
    } else if (profile.auto_escalate) {
        add_protocol_once(protocols, profile.protocol.id);
        for (auto id : ESCALATION_PROTOCOLS) add_protocol_once(protocols, id);
    } else {
        protocols.push_back(profile.protocol);
    }
    return protocols;
}

// A baud rate means something only on a serial port: Bluetooth and TCP
// links get the profile's one.
bool is_serial_port(const ConnectionProfile& profile) {
    return profile.transport.id == SERIAL_TRANSPORT;
}

std::vector<std::string> baud_candidates(const ConnectionProfile& profile) {
    std::vector<std::string> bauds{profile.baud};
    if (is_bridge(profile) || !is_serial_port(profile)) return bauds;
    // Rates are compared as text, so a requested 115200 stays first and is not repeated: 115200,
    // 38400, 9600.
    for (auto baud : FALLBACK_BAUDS)
        if (std::find(bauds.begin(), bauds.end(), baud) == bauds.end()) bauds.emplace_back(baud);
    return bauds;
}

}  // namespace

ConnectCandidates build_connect_candidates(const ConnectionProfile& profile) {
    ConnectCandidates candidates;
    // Keeps the end iterator below inside the vector when there are fewer than three ports; with
    // none, the list is empty.
    const std::size_t ports = std::min(profile.port_candidates.size(), MAX_PORTS);
    candidates.ports.assign(profile.port_candidates.begin(),
                            profile.port_candidates.begin() + std::ptrdiff_t(ports));
    candidates.protocols = protocol_candidates(profile);
    candidates.bauds = baud_candidates(profile);
    return candidates;
}

}  // namespace vq
