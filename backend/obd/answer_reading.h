#pragma once
// Reading one ECU's answer out of a framed adapter response: each ECU's
// Mode 01 message put back together, where the data of a positive answer
// starts, and which of the response's lines belong to an ECU. Shared by the
// supply-voltage reading, the live data and the monitor status.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/framing.h"
#include "adapter/j1979.h"
#include "transport/adapter_link.h"

namespace vq {

// The first byte of a positive Mode 01 answer (service 01 + 0x40).
inline constexpr std::uint8_t MODE01_RESPONSE = j1979::CURRENT_DATA_RESPONSE;

// How the link's answers reach the framing: the CAN bridge rebuilds its
// lines without ISO 15765-2 control bytes, the ELM327 prints them.
ControlBytes control_bytes_of(const AdapterLink& link);

// One ECU's answer to a Mode 01 request for PID `pid`. A CAN ECU's frames
// are joined into ISO 15765-2 messages first (an answer longer than one frame
// spans several lines; one that lost a frame is left out); the other buses'
// lines and headerless lines are one message each. Answers come in the order
// of each ECU's first line.
struct Mode01Answer {
    std::optional<std::string> address;  // nothing for a headerless line
    std::vector<std::uint8_t> message;
};
std::vector<Mode01Answer> mode01_answers(const AdapterResponse& response, std::uint8_t pid,
                                         ControlBytes control);
// The same for a request that asked several PIDs at once: each ECU's answer
// starts with the first of them it supports.
std::vector<Mode01Answer> mode01_answers(const AdapterResponse& response,
                                         std::span<const std::uint8_t> pids, ControlBytes control);

// The data of an answer to PID `pid`: what follows 41 <pid> at the very start
// of the message. Nothing when the message starts otherwise: a negative
// response, or the late answer to another request, even one that carries the
// pair further on.
std::optional<std::span<const std::uint8_t>> pid_data(const std::vector<std::uint8_t>& message,
                                                      std::uint8_t pid);

// The response's lines that carry `address`'s answer: on CAN the lines that
// begin with it (white space in front skipped), on the other buses the lines
// whose source byte names it.
std::vector<std::string> lines_of_ecu(const AdapterResponse& response, std::string_view address);

// The byte a PID code names: its third and fourth characters ("010C" -> 0x0C).
std::optional<std::uint8_t> pid_byte(std::string_view code);

// "01" plus the PID in two upper-case hex digits.
std::string pid_code(unsigned pid);

}  // namespace vq
