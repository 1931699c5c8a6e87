#pragma once
// Opens one port candidate of a connection profile as an adapter link, by
// transport: "bluetooth" through the paired device's serial endpoint,
// "ethernet" and "wifi" over TCP, anything else as a serial port at the
// profile's baud (38400 when the text is no number). The failure texts are
// those of the path taken; a serial port fails with
//   "Open " + port + " failed: " + the serial layer's error.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "transport/adapter_link.h"
#include "transport/device_provider.h"

namespace vq {

// The speed used when a baud text does not parse.
inline constexpr std::uint32_t DEFAULT_SERIAL_BAUD = 38400;

// The baud text as an unsigned decimal (a leading "+" allowed), or 38400
// when it is empty, not a number or too large.
std::uint32_t serial_baud_from_text(std::string_view baud_text);

[[nodiscard]] Result<AdapterLink> open_adapter_link(std::string_view transport_id,
                                                    std::string_view adapter_id,
                                                    const std::string& port,
                                                    const std::string& baud_text,
                                                    DeviceProvider& devices, Clock& clock);

}  // namespace vq
