#pragma once
// What a connect request asks for, read from the query of /api/session: the
// adapter, transport and protocol meant, the ordered ports to try, the baud
// text, whether protocol escalation is allowed, and the seven-line command
// plan shown to the user. Unknown values never fail: they fall back to the
// defaults. Building fails (FailureKind::bad_request) only when no port
// candidate can be found:
//   "Enter the adapter TCP address as host:port (for example 192.168.88.1:30500)."
//   "Serial port list failed: " + the listing error
//   "No serial ports found. Connect ELM327 and try again."
//   "Unable to auto-detect serial port. Select a COM port manually."
#include <array>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "transport/adapter_catalog.h"
#include "transport/device_provider.h"

namespace vq {

inline constexpr std::size_t COMMAND_PLAN_LINES = 7;

struct ConnectionProfile {
    AdapterDescriptor adapter;
    TransportDescriptor transport;
    ProtocolDescriptor protocol;
    std::string port;                          // the first port candidate
    std::vector<std::string> port_candidates;  // never empty
    std::string baud;  // serial speed for ELM327 adapters, CAN bitrate for the bridge
    std::array<std::string, COMMAND_PLAN_LINES> command_plan;
    bool auto_escalate = false;
};

// The bridge's usual addresses, tried in this order when its TCP port is
// left automatic.
inline constexpr std::array<std::string_view, 3> PICAN2_TCP_TARGETS{
    "192.168.88.1:30500", "192.168.1.211:30500", "192.168.77.2:30500"};
// The name the bridge's Raspberry Pi is paired under by default.
inline constexpr std::string_view PICAN2_BLUETOOTH_NAME = "Velquist";

// Reads the keys adapter, transport, protocol, port, baud and autoEscalate
// (exact, case-sensitive names; the first occurrence of a key counts). Lists
// the serial ports through `devices` only when a serial port is to be chosen
// automatically.
[[nodiscard]] Result<ConnectionProfile> build_connection_profile(const QueryPairs& query,
                                                                 DeviceProvider& devices);

}  // namespace vq
