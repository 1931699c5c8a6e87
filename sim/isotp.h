#pragma once
// ISO 15765-2 transport framing as an ECU and a tester put it on the bus:
// classic CAN frames of eight data bytes, a protocol control byte first.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vq::sim::isotp {

inline constexpr std::uint8_t N_PCI_SF = 0x00; /* single frame */
inline constexpr std::uint8_t N_PCI_FF = 0x10; /* first frame */
inline constexpr std::uint8_t N_PCI_CF = 0x20; /* consecutive frame */
inline constexpr std::uint8_t N_PCI_FC = 0x30; /* flow control */

inline constexpr std::size_t CAN_DATA_BYTES = 8;
inline constexpr std::size_t SF_MAX_PAYLOAD = 7;
inline constexpr std::size_t FF_PAYLOAD = 6;
inline constexpr std::size_t CF_PAYLOAD = 7;
// A first frame carries a 12-bit length.
inline constexpr std::size_t MAX_PAYLOAD = 4095;

// Cuts a message into the frames an ECU sends: one single frame when it fits,
// else a first frame and consecutive frames with sequence numbers 1..F, 0, 1...
// Every frame is padded to eight bytes with `padding`, as ISO 15765-4 asks of
// emission-related ECUs. Longer messages than MAX_PAYLOAD are cut to it.
std::vector<std::vector<std::uint8_t>> segment(std::span<const std::uint8_t> message,
                                               std::uint8_t padding);

// The message of a single frame, or nothing when the frame is not a valid
// single frame (wrong control byte, length 0 or longer than the frame).
std::optional<std::vector<std::uint8_t>> single_frame_payload(std::span<const std::uint8_t> frame);

}  // namespace vq::sim::isotp
