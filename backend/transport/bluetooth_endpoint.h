#pragma once
// A paired Bluetooth adapter is reached through the virtual serial port the
// system made for its Serial Port Profile service. The candidate names the
// device by its address (colons, hyphens or twelve bare hex digits) or by
// the name it was paired under; the port is found in the registry view of
// the Bluetooth enumerator and opened at a fixed 115200 baud.
//
// Failures, in Windows wording (other systems name themselves instead, as
// bluetooth_wording_<system>.cpp says):
// - "Windows paired Bluetooth devices are unavailable: " + error
// - "Invalid paired Bluetooth address " + digits + ": " + error
// - "Paired Bluetooth device '<candidate>' was not found. Pair it in Windows
//   Settings and try again."
// - "Windows Bluetooth services are unavailable: " + error
// - "Windows did not create a Serial Port Profile endpoint for paired device
//   '<candidate>'."
// - "Open paired Bluetooth endpoint <port> for <candidate> failed: " + error
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "transport/bluetooth_wording.h"
#include "transport/byte_stream.h"
#include "transport/device_provider.h"

namespace vq {

// Bluetooth serial links run at this speed whatever baud the profile names.
inline constexpr std::uint32_t BLUETOOTH_SERIAL_BAUD = 115200;

// The Serial Port Profile service class, as its service keys begin.
inline constexpr std::string_view SERIAL_PORT_SERVICE_KEY_PREFIX = "{00001101-";

// The 48-bit address written in the candidate, or nothing when it is a name.
std::optional<std::uint64_t> parse_bluetooth_address(std::string_view candidate);

// The serial port name of the paired device the candidate names.
[[nodiscard]] Result<std::string> find_bluetooth_serial_port(std::string_view candidate,
                                                             DeviceProvider& devices);

// Finds the paired device's serial port and opens it at 115200 baud.
[[nodiscard]] Result<std::unique_ptr<ByteStream>> open_bluetooth_endpoint(
    std::string_view candidate, DeviceProvider& devices);

}  // namespace vq
