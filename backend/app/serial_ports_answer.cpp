/*
 * Lists the serial ports, ranks them and pairs each ranked name with a readable label. The ranking
 * alone decides the order, and labels never affect it.
 */
#include "app/serial_ports_answer.h"

#include <algorithm>

#include "transport/port_ranking.h"

namespace vq {
namespace {

// Prefers the product over the manufacturer; an empty string counts as missing, so a port with
// neither is plain "USB".
std::string usb_description(const UsbPortIdentity& usb) {
    if (usb.product && !usb.product->empty()) return "USB: " + *usb.product;
    if (usb.manufacturer && !usb.manufacturer->empty()) return "USB: " + *usb.manufacturer;
    return "USB";
}

std::string port_label(const SerialPortInfo& port) {
    switch (port.type) {
        case PortType::usb:
            return port.name + " (" + usb_description(port.usb) + ")";
        case PortType::bluetooth:
            return port.name + " (Bluetooth)";
        case PortType::pci:
        case PortType::unknown:
            break;
    }
    return port.name;
}

}  // namespace

Result<Json> serial_ports_answer(DeviceProvider& devices) {
    auto listed = devices.list_serial_ports();
    if (!listed) return fail(listed.error().prefixed("Serial port list failed: "));
    Json ports = Json::array();
    for (const std::string& name : rank_serial_ports(*listed)) {
        // The ranking yields names, so the full entry is looked up again for its label. The
        // dereference relies on every ranked name coming from this list.
        const auto port = std::ranges::find(*listed, name, &SerialPortInfo::name);
        ports.push_back({{"label", port_label(*port)}, {"name", name}});
    }
    return Json{{"ports", std::move(ports)}};
}

}  // namespace vq
