#pragma once
// Trouble codes (SAE J2012 texts such as P0133) out of a framed answer to
// Mode 03, 07 or 0A.
//
// Two layouts reach us:
// - ISO 15765-4 (CAN; frames with an 11-bit or 29-bit header): one message
//   per ECU, the response byte, a count byte, then exactly that many
//   two-byte codes. More than two codes do not fit one CAN frame, so the
//   message spans a first frame and consecutive frames, which the framing
//   leaves as separate lines; frames of two ECUs may alternate. The frames
//   are therefore grouped by header and joined back into each ECU's message
//   before any code is read, and only the counted codes are read, so the
//   count byte and the padding of the last frame (00, 55, AA, CC) are never
//   taken for codes. How a frame is recognised depends on the adapter:
//   * ELM327 (ControlBytes::may_lead): the framing has taken off a single
//     frame's length byte and left the rest. A first frame shows
//     "1L LL" (12-bit message length) and its first six bytes; consecutive
//     frames "2N" (sequence 1..F, 0, 1, ...) and seven bytes. Bytes join in
//     sequence and are cut to the announced length; a frame out of sequence
//     ends the message with what arrived in order.
//   * CAN bridge (ControlBytes::removed): the bridge's rebuilt lines carry no
//     control byte. A single frame starts with the response byte; a first
//     frame line is the low length byte and six data bytes, so it has seven
//     bytes, the response byte second, and a low length byte that matches
//     its count (2 + 2 x count); the lines after it are consecutive frames of
//     seven bytes each until the counted codes are in.
// - ISO 9141-2, ISO 14230-4 and J1850 (frames with a source-byte header),
//   and frames without header: each frame is one message of up to three
//   codes right after the response byte, two bytes each, until the pair
//   00 00 or the end of the frame; an ECU with more codes sends more lines,
//   which add up under its address. The framing has taken off the header
//   and check bytes already.
//
// A message without the response byte at its start (a negative response
// 7F 03 ..., the late answer to another request) gives no codes and does
// not put its ECU in the map.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/framing.h"

namespace vq {

// ECU address -> its codes, ascending, without duplicates.
using DtcMap = std::map<std::string, std::vector<std::string>>;

// The five-character code of bytes H and L; nothing for 00 00, which ends a list.
std::optional<std::string> dtc_text(std::uint8_t high, std::uint8_t low);

// The reverse: the four hex digits of a code's two bytes ("P0133" -> "0133",
// "U0100" -> "C100"); nothing for a text that is no code.
std::optional<std::string> dtc_hex(std::string_view code);

// Codes per ECU from the frames that carry a header; an ECU that answered
// with no code has an empty list.
DtcMap dtcs_by_ecu(const AdapterResponse& response, std::uint8_t response_byte,
                   ControlBytes control);

// Every code of the answer, from frames with or without header, ascending,
// without duplicates.
std::vector<std::string> dtc_list(const AdapterResponse& response, std::uint8_t response_byte,
                                  ControlBytes control);

}  // namespace vq
