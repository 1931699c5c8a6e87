/*
 * Opens a port by its transport id and wraps the resulting stream in an AdapterLink. The transport
 * picks the opening call, the link kind and a pair of labels; the adapter kind then picks one
 * label of that pair. Bluetooth and TCP errors pass through unchanged, while a serial error gets
 * the port name put in front.
 */
#include "transport/link_open.h"

#include "base/text.h"
#include "transport/adapter_catalog.h"
#include "transport/bluetooth_endpoint.h"

namespace vq {

namespace {

// What the link is called before the adapter tells more.
struct LinkLabels {
    std::string_view elm327;
    std::string_view pican2;
};
constexpr LinkLabels SERIAL_LABELS{"Auto detect", "PiCAN2 SocketCAN Bluetooth"};
constexpr LinkLabels BLUETOOTH_LABELS{"ELM327 Bluetooth RFCOMM",
                                      "PiCAN2 SocketCAN Bluetooth RFCOMM"};
constexpr LinkLabels TCP_LABELS{"Auto detect", "PiCAN2 SocketCAN"};

AdapterLink make_link(LinkKind kind, std::unique_ptr<ByteStream> stream, const LinkLabels& labels,
                      AdapterKind adapter, Clock& clock) {
    AdapterLink link;
    link.kind = kind;
    link.stream = std::move(stream);
    link.protocol_label =
        std::string(adapter == AdapterKind::pican2 ? labels.pican2 : labels.elm327);
    link.adapter = adapter;
    // Only the address is kept, so the clock must outlive the link.
    link.clock = &clock;
    return link;
}

}  // namespace

std::uint32_t serial_baud_from_text(std::string_view baud_text) {
    // Text that does not parse is not an error: "fast" opens the port at 38400.
    return text::parse_u32(baud_text).value_or(DEFAULT_SERIAL_BAUD);
}

Result<AdapterLink> open_adapter_link(std::string_view transport_id, std::string_view adapter_id,
                                      const std::string& port, const std::string& baud_text,
                                      DeviceProvider& devices, Clock& clock) {
    const AdapterKind adapter = adapter_by_id(adapter_id).kind;
    if (transport_id == "bluetooth") {
        // The baud text is not passed on here, so a profile's speed has no effect on Bluetooth.
        auto stream = open_bluetooth_endpoint(port, devices);
        if (!stream) return std::unexpected(stream.error());
        return make_link(LinkKind::serial, std::move(*stream), BLUETOOTH_LABELS, adapter, clock);
    }
    if (transport_id == "ethernet" || transport_id == "wifi") {
        auto stream = devices.open_tcp(port);
        if (!stream) return std::unexpected(stream.error());
        return make_link(LinkKind::tcp, std::move(*stream), TCP_LABELS, adapter, clock);
    }
    // Every transport id not matched above ends up here, including unknown ones such as
    // "anything".
    auto stream = devices.open_serial(port, serial_baud_from_text(baud_text));
    if (!stream)
        return fail(FailureKind::device, "Open " + port + " failed: " + stream.error().text);
    return make_link(LinkKind::serial, std::move(*stream), SERIAL_LABELS, adapter, clock);
}

}  // namespace vq
