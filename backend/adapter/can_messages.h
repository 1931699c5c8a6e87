#pragma once
// ISO 15765-2 messages put back together from the frames of one answer. The
// framing keeps every CAN frame a line of its own; a service that reads an
// answer longer than one frame (trouble codes, the VIN) groups the frames by
// ECU and joins them here first, so that frames of two ECUs never mix and a
// message that lost a frame is seen to be short.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "adapter/framing.h"

namespace vq {

using MessageBytes = std::vector<std::uint8_t>;
using FrameRun = std::vector<const MessageBytes*>;  // one ECU's payloads, in line order

// True for frames whose header is a CAN identifier (11-bit or 29-bit).
bool has_can_header(const EcuFrame& frame);

// The payloads of the CAN frames of each ECU, by ECU address.
std::map<std::string, FrameRun> can_frames_by_ecu(const AdapterResponse& response);

// One ECU's messages from the frames an ELM327 printed, control bytes kept:
// a single frame is a message as it stands; a first frame "1L LL" announces
// a 12-bit length and consecutive frames "2N" follow in sequence (1..F, 0,
// ...). A frame out of sequence ends the message with what arrived in order,
// so such a message is shorter than it announced.
struct JoinedMessage {
    MessageBytes bytes;
    bool complete = true;  // false when frames were missing
};
std::vector<JoinedMessage> join_elm327_frames(const FrameRun& frames);

// The CAN bridge's rebuilt lines carry no control byte: a first-frame line is
// the low length byte and six data bytes, consecutive lines seven data bytes.
// Only the service can tell a first-frame line from a single frame, so it
// says, for a line, the message length that line announces (nothing for a
// line that is not a first frame).
using FirstFrameLength = std::function<std::optional<std::size_t>(const MessageBytes& line)>;
std::vector<JoinedMessage> join_bridge_lines(const FrameRun& lines,
                                             const FirstFrameLength& first_frame_length);

// A bridge first-frame line is seven bytes long.
inline constexpr std::size_t BRIDGE_FIRST_FRAME_BYTES = 7;

}  // namespace vq
