#pragma once
// OBD on UDS reads the values of service 01 with ReadDataByIdentifier: data
// identifier F4xx holds what PID xx holds (F40C is 010C, F400 the first
// supported map), in the same bytes as the classic answer after its PID
// byte. One request carries up to three identifiers (22 F40C F40D F405: it
// still fits one CAN frame); the ECU answers 62, then each identifier it
// supports with its data, in one (often multi-frame) message. As with
// batched service 01 requests, splitting that answer needs each value's
// length, which the ECU gave in its answers to single requests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "obd/batched_answer.h"

namespace vq {

// The most identifiers one request carries within one CAN frame.
inline constexpr std::size_t MAX_DIDS_PER_REQUEST = 3;

// The identifier high byte of the service 01 mirror.
inline constexpr std::uint8_t PID_DID_HIGH = 0xF4;

// "22F40CF40D" for the PIDs of `codes` ("010C", "010D").
std::string did_request_for_pids(const std::vector<std::string>& codes);

// The data of an answer to the one identifier F4<pid>: what follows
// 62 F4 <pid> at the very start of the message; nothing otherwise.
std::optional<std::span<const std::uint8_t>> did_data(std::span<const std::uint8_t> message,
                                                      std::uint8_t pid);

// The values of `message` (62, then F4 PID data, F4 PID data ...) in the
// order the ECU gave them, under the same rules as split_batched_answer: an
// identifier not asked for, one given twice, or data that runs past the end
// stops the reading there.
std::vector<BatchedData> split_did_answer(std::span<const std::uint8_t> message,
                                          std::span<const BatchedPid> asked);

}  // namespace vq
