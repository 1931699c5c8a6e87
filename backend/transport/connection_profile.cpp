/*
 * Turns the query of a connect request into a complete ConnectionProfile. The adapter is chosen
 * first because the defaults for transport, protocol, port, baud and escalation depend on it; the
 * port choice also needs the transport, and the baud needs the protocol. Only the port step can
 * fail, and its error is passed on unchanged. The command plan is written last, from the otherwise
 * finished profile.
 */
#include "transport/connection_profile.h"

#include "base/text.h"
#include "transport/iso15765.h"
#include "transport/port_ranking.h"

namespace vq {

namespace {

constexpr std::string_view DEFAULT_ELM327_BAUD = "38400";

bool is_pican2(const AdapterDescriptor& adapter) {
    return adapter.kind == AdapterKind::pican2;
}

bool is_tcp(const TransportDescriptor& transport) {
    return transport.id == "ethernet" || transport.id == "wifi";
}

// A missing key and an empty value look the same to adapter_by_id.
const AdapterDescriptor& choose_adapter(const std::string* value) {
    return adapter_by_id(value ? std::string_view(*value) : std::string_view());
}

const TransportDescriptor& choose_transport(const std::string* value,
                                            const AdapterDescriptor& adapter) {
    // The default by adapter applies only when the key is missing. An unknown name takes the first
    // catalog row instead, so a pican2 request without a transport gets bluetooth, while one with
    // a misspelt transport gets TRANSPORTS[0].
    if (!value) return transport_by_id(adapter.id == "elm327" ? "usb" : "bluetooth");
    for (const auto& transport : TRANSPORTS)
        if (text::iequals(transport.id, *value)) return transport;
    return TRANSPORTS[0];
}

const ProtocolDescriptor& choose_protocol(const std::string* value,
                                          const AdapterDescriptor& adapter) {
    // As with the transport, the adapter's default stands in for a missing key only; an unknown
    // name gives PROTOCOLS[0] for any adapter.
    std::string_view wanted = value                ? std::string_view(*value)
                              : is_pican2(adapter) ? "iso15765-11-500"
                                                   : "auto";
    for (const auto& protocol : PROTOCOLS)
        if (text::iequals(protocol.id, wanted)) return protocol;
    return PROTOCOLS[0];
}

Result<std::vector<std::string>> ranked_serial_ports(DeviceProvider& devices) {
    auto ports = devices.list_serial_ports();
    // Every way the automatic choice fails leaves the user to name the port,
    // so even a failed listing is answered as a request to be put otherwise.
    if (!ports)
        return fail(FailureKind::bad_request, "Serial port list failed: " + ports.error().text);
    if (ports->empty())
        return fail(FailureKind::bad_request,
                    "No serial ports found. Connect ELM327 and try again.");
    // Ranking may leave nothing even when ports were listed. Refusing an empty result here keeps
    // the promise that a candidate list has at least one entry.
    auto names = rank_serial_ports(*ports);
    if (names.empty())
        return fail(FailureKind::bad_request,
                    "Unable to auto-detect serial port. Select a COM port manually.");
    return names;
}

Result<std::vector<std::string>> choose_port_candidates(const std::string* value,
                                                        const AdapterDescriptor& adapter,
                                                        const TransportDescriptor& transport,
                                                        DeviceProvider& devices) {
    std::string port(text::trim(value ? std::string_view(*value) : std::string_view()));
    bool automatic = port.empty() || text::iequals(port, "auto");
    // A named port is returned trimmed but otherwise unchecked, before adapter and transport are
    // looked at, so it works the same for COM4, a host:port or a Bluetooth address.
    if (!automatic) return std::vector<std::string>{port};

    if (is_tcp(transport)) {
        if (is_pican2(adapter))
            return std::vector<std::string>(PICAN2_TCP_TARGETS.begin(), PICAN2_TCP_TARGETS.end());
        return fail(FailureKind::bad_request,
                    "Enter the adapter TCP address as host:port (for example 192.168.88.1:30500).");
    }
    // A bridge on USB matches neither special case and goes on to the ranked serial ports, like an
    // ELM327.
    if (is_pican2(adapter) && transport.id == "bluetooth")
        return std::vector<std::string>{std::string(PICAN2_BLUETOOTH_NAME)};
    return ranked_serial_ports(devices);
}

std::string choose_baud(const std::string* value, const AdapterDescriptor& adapter,
                        const ProtocolDescriptor& protocol) {
    // The bridge's bitrate follows from the protocol's id and the query's baud is ignored:
    // "iso15765-29-250" gives 250000, and an id without that ending gives 500000.
    if (is_pican2(adapter)) return protocol.id.ends_with("-250") ? "250000" : "500000";
    return value ? *value : std::string(DEFAULT_ELM327_BAUD);
}

bool choose_auto_escalate(const std::string* value, const AdapterDescriptor& adapter) {
    if (is_pican2(adapter)) return false;
    // Only the exact text "false" turns escalation off; "False" and an empty value leave it on.
    return !value || *value != "false";
}

std::string escalation_line(bool auto_escalate) {
    return auto_escalate ? "Escalation: retry protocol selection after timeout"
                         : "Escalation: fixed protocol";
}

// Both branches fill the same seven slots, with the escalation line last. For the bridge that line
// reads "fixed protocol" because choose_auto_escalate returns false for it, so it repeats the line
// before. The TCP target shown is the first default, even when the user named another port.
std::array<std::string, COMMAND_PLAN_LINES> command_plan(const ConnectionProfile& profile) {
    if (is_pican2(profile.adapter)) {
        return {
            "PiCAN2 Bridge over " + std::string(profile.transport.name),
            "Auto-probe CAN: 11/500, 29/500, 11/250, 29/250",
            "Probe functional OBD requests " + CanId::functional(CanIdWidth::bits11).text() +
                " and " + CanId::functional(CanIdWidth::bits29).text(),
            profile.transport.id == "bluetooth"
                ? "Bluetooth target " + std::string(PICAN2_BLUETOOTH_NAME)
                : "TCP target " + std::string(PICAN2_TCP_TARGETS[0]),
            "Protocol fixed to " + std::string(profile.protocol.name),
            "Escalation: fixed protocol",
            escalation_line(profile.auto_escalate),
        };
    }
    return {
        "AT Z",
        "AT E0",
        "AT L0",
        "AT S0",
        "AT SP " + std::string(profile.protocol.elm),
        "AT H1",
        escalation_line(profile.auto_escalate),
    };
}

}  // namespace

Result<ConnectionProfile> build_connection_profile(const QueryPairs& query,
                                                   DeviceProvider& devices) {
    const AdapterDescriptor& adapter = choose_adapter(first_query_value(query, "adapter"));
    const TransportDescriptor& transport =
        choose_transport(first_query_value(query, "transport"), adapter);
    const ProtocolDescriptor& protocol =
        choose_protocol(first_query_value(query, "protocol"), adapter);

    auto candidates =
        choose_port_candidates(first_query_value(query, "port"), adapter, transport, devices);
    if (!candidates) return std::unexpected(candidates.error());

    // The initializers run in member order, so port copies the first candidate before
    // port_candidates moves the list away. front() needs a non-empty list, which
    // choose_port_candidates provides.
    ConnectionProfile profile{
        .adapter = adapter,
        .transport = transport,
        .protocol = protocol,
        .port = candidates->front(),
        .port_candidates = std::move(*candidates),
        .baud = choose_baud(first_query_value(query, "baud"), adapter, protocol),
        .command_plan = {},
        .auto_escalate = choose_auto_escalate(first_query_value(query, "autoEscalate"), adapter),
    };
    // command_plan reads the adapter, transport, protocol and escalation flag from the profile, so
    // the plan starts empty and is filled once those are set.
    profile.command_plan = command_plan(profile);
    return profile;
}

}  // namespace vq
