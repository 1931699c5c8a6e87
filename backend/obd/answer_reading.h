#pragma once
// Reading one ECU's answer out of a framed adapter response: where the data
// of a positive answer starts, and which of the response's lines belong to an
// ECU. Shared by the supply-voltage reading, the live data and the monitor
// status.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/framing.h"

namespace vq {

// The first byte of a positive Mode 01 answer (service 01 + 0x40).
inline constexpr std::uint8_t MODE01_RESPONSE = 0x41;

// The bytes after the first adjacent pair `first`, `second` in `payload`
// (for example 0x41 and a PID); nothing when the pair does not occur.
std::optional<std::span<const std::uint8_t>> bytes_after_pair(
    const std::vector<std::uint8_t>& payload, std::uint8_t first, std::uint8_t second);

// The response's lines that begin with `address`, white space in front of
// the line skipped.
std::vector<std::string> lines_of_ecu(const AdapterResponse& response, std::string_view address);

// The byte a PID code names: its third and fourth characters ("010C" -> 0x0C).
std::optional<std::uint8_t> pid_byte(std::string_view code);

// "01" plus the PID in two upper-case hex digits.
std::string pid_code(unsigned pid);

}  // namespace vq
