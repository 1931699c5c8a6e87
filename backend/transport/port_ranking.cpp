/*
 * Orders serial ports by how much their description looks like an OBD adapter. Each port is
 * written out as one lower-case text, that text is scored by the keywords it contains, and the
 * names are then sorted by score and stripped of repeats. Removing repeats after the sort means a
 * name keeps its best-scored entry.
 */
#include "transport/port_ranking.h"

#include <algorithm>
#include <set>

#include "base/text.h"

namespace vq {

namespace {

std::string port_type_text(const SerialPortInfo& port) {
    switch (port.type) {
        case PortType::usb: {
            const UsbPortIdentity& usb = port.usb;
            std::string out = "usb vid " + std::to_string(usb.vendor_id) + " pid " +
                              std::to_string(usb.product_id);
            if (usb.serial_number) out += " serial " + *usb.serial_number;
            if (usb.manufacturer) out += " manufacturer " + *usb.manufacturer;
            if (usb.product) out += " product " + *usb.product;
            return out;
        }
        case PortType::bluetooth:
            return "bluetooth";
        case PortType::pci:
            return "pci";
        case PortType::unknown:
            break;
    }
    return "unknown";
}

struct Keyword {
    std::string_view word;
    int score;
};

// "cp210" and "ftdi" are one group: a port showing both counts once.
constexpr Keyword SINGLE_KEYWORDS[] = {
    {"elm", 100}, {"obd", 90}, {"ch340", 80}, {"usb", 40}, {"bluetooth", 30}, {"com", 10},
};
constexpr int USB_BRIDGE_CHIP_SCORE = 75;

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

}  // namespace

std::string port_ranking_text(const SerialPortInfo& port) {
    return text::to_lower(port.name + " " + port_type_text(port));
}

int port_score(std::string_view ranking_text) {
    int score = 0;
    // A keyword counts once however often it occurs, but different ones add up: "com5 bluetooth"
    // gets 10 + 30 = 40.
    for (const Keyword& keyword : SINGLE_KEYWORDS)
        if (contains(ranking_text, keyword.word)) score += keyword.score;
    if (contains(ranking_text, "cp210") || contains(ranking_text, "ftdi"))
        score += USB_BRIDGE_CHIP_SCORE;
    return score;
}

std::vector<std::string> rank_serial_ports(const std::vector<SerialPortInfo>& ports) {
    struct Scored {
        // Points into the caller's list, which stays unchanged for the whole call.
        const SerialPortInfo* port;
        int score;
    };
    std::vector<Scored> scored;
    scored.reserve(ports.size());
    for (const SerialPortInfo& port : ports)
        scored.push_back({&port, port_score(port_ranking_text(port))});
    // The sort must be stable, or ports with equal scores would lose their listing order.
    std::ranges::stable_sort(scored, std::ranges::greater{}, &Scored::score);

    std::vector<std::string> names;
    // The views refer to the names in the caller's list, not to the result, whose strings may move
    // as it grows.
    std::set<std::string_view> seen;
    for (const Scored& entry : scored)
        if (seen.insert(entry.port->name).second) names.push_back(entry.port->name);
    return names;
}

}  // namespace vq
