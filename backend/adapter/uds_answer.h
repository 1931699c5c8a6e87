#pragma once
// Answers to ISO 14229 (UDS) requests, as OBD on UDS reads them: each CAN
// ECU's messages joined from their frames, the "response pending" answer
// that announces a late one, and the negative response codes.
//
// A positive answer starts with the request's service plus 0x40 (0x62 for
// ReadDataByIdentifier, 0x59 for ReadDTCInformation, 0x54 for the clear); a
// negative one is 7F <service> <code>. Code 0x78 says the ECU is busy and
// answers later: the exchange keeps reading for up to P2* (5 s) after it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/can_messages.h"
#include "adapter/framing.h"

namespace vq {

// ISO 14229-2 P2*: how long an ECU may take after "response pending".
inline constexpr std::chrono::milliseconds RESPONSE_PENDING_LIMIT{5000};

struct UdsMessage {
    std::string address;  // the CAN ECU, "7E8" or "18DAF110"
    MessageBytes bytes;
};

// Every complete message of the CAN ECUs in the answer to a request for
// `service`, by ECU address and then in frame order. Lines of the CAN bridge
// carry no control byte: a first frame is told by its seven bytes whose
// second is the positive response (its first, the low byte of the length,
// gives the length; answers longer than 255 bytes are not read whole).
std::vector<UdsMessage> uds_messages(const AdapterResponse& response, std::uint8_t service,
                                     ControlBytes control);

// Each ECU's first message that is a positive answer to `service`.
std::vector<UdsMessage> uds_positive_answers(const AdapterResponse& response,
                                             std::uint8_t service, ControlBytes control);

struct NegativeResponse {
    std::uint8_t service = 0;
    std::uint8_t code = 0;
};

// 7F <service> <code>; nothing for any other message.
std::optional<NegativeResponse> negative_response(std::span<const std::uint8_t> message);

// 7F <service> 78.
bool is_response_pending(std::span<const std::uint8_t> message);

// True when some CAN ECU's last frame says "response pending": its real
// answer is still to come.
bool awaits_final_answer(const AdapterResponse& response);

// The ISO 14229-1 name of a negative response code in plain words
// ("conditions not correct"); "negative response code 0xNN" for others.
std::string negative_response_text(std::uint8_t code);

}  // namespace vq
