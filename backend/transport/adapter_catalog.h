#pragma once
// The fixed catalog of adapters, transports and vehicle protocols. Constant
// data with static lifetime; descriptors are copied into profiles and answers.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "transport/adapter_kind.h"

namespace vq {

struct AdapterDescriptor {
    std::string_view id;
    std::string_view name;
    std::string_view status;
    std::string_view note;
    AdapterKind kind = AdapterKind::elm327;
};

struct TransportDescriptor {
    std::string_view id;
    std::string_view name;
};

struct ProtocolDescriptor {
    std::string_view id;
    std::string_view name;
    std::string_view elm;  // the digit given to "AT SP"
};

inline constexpr std::array<AdapterDescriptor, 3> ADAPTERS{{
    {"elm327", "ELM327 (USB/Windows)", "Ready", "USB serial ELM327 AT command adapter."},
    {"elm327_bluetooth", "ELM327 (Bluetooth/Mobile)", "Ready",
     "Paired mobile Bluetooth ELM327 AT command adapter."},
    {"pican2", "PiCAN2 Bridge", "Ready", "Raspberry Pi SocketCAN TCP bridge for raw CAN.",
     AdapterKind::pican2},
}};

inline constexpr std::array<TransportDescriptor, 4> TRANSPORTS{{
    {"usb", "USB serial"},
    {"bluetooth", "Bluetooth serial"},
    {"ethernet", "Ethernet TCP"},
    {"wifi", "Wi-Fi TCP"},
}};

// Order matters: lookups take the first match.
inline constexpr std::array<ProtocolDescriptor, 9> PROTOCOLS{{
    {"auto", "Auto detect", "0"},
    {"iso15765-11-500", "ISO 15765-4 CAN 11/500", "6"},
    {"iso15765-29-500", "ISO 15765-4 CAN 29/500", "7"},
    {"iso15765-11-250", "ISO 15765-4 CAN 11/250", "8"},
    {"iso15765-29-250", "ISO 15765-4 CAN 29/250", "9"},
    {"iso9141", "ISO 9141-2", "3"},
    {"iso14230", "ISO 14230-4 KWP", "4"},
    {"j1850-vpw", "SAE J1850 VPW", "2"},
    {"j1850-pwm", "SAE J1850 PWM", "1"},
}};

const AdapterDescriptor& adapter_by_id(std::string_view id);      // exact id; elm327 otherwise
const TransportDescriptor& transport_by_id(std::string_view id);  // exact id; usb otherwise
// Exact id; nullptr when the table has no such row.
const ProtocolDescriptor* find_protocol(std::string_view id);

Json to_json(const AdapterDescriptor& adapter);
Json to_json(const TransportDescriptor& transport);
Json to_json(const ProtocolDescriptor& protocol);

// The answer of GET /api/adapters: the elm327 descriptor, and the three
// tables in their order.
Json adapters_answer();

}  // namespace vq
