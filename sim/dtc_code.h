#pragma once
// Trouble codes in their SAE J2012 text form ("P0133") and their two-byte
// wire form, as the simulated ECUs store and send them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::sim {

// "P0133" -> 0x0133; "U0158" -> 0xC158. Nothing for anything else.
std::optional<std::uint16_t> parse_dtc(std::string_view text);
std::string dtc_text(std::uint16_t code);

}  // namespace vq::sim
