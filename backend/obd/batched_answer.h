#pragma once
// One service 01 request may carry up to six PIDs on ISO 15765-4; the ECU
// answers 41, then for each PID it supports that PID's byte and its data, in
// one (often multi-frame) message. Splitting it needs each PID's data
// length, which the ECU itself gave in its answers to single requests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vq {

// The most PIDs one service 01 request carries (and so one CAN frame holds).
inline constexpr std::size_t MAX_PIDS_PER_REQUEST = 6;

struct BatchedPid {
    std::uint8_t pid = 0;
    std::size_t length = 0;  // its data bytes
};

struct BatchedData {
    std::uint8_t pid = 0;
    std::span<const std::uint8_t> data;
};

// The PIDs of `message` (41, then PID, data, PID, data ...) in the order the
// ECU gave them. Reading stops at a byte that is no PID asked for, at a PID
// given twice, and at a PID whose data runs past the end: those and whatever
// follows are left out, so a value is never made of another PID's bytes.
// Nothing when the message is no positive service 01 answer.
std::vector<BatchedData> split_batched_answer(std::span<const std::uint8_t> message,
                                              std::span<const BatchedPid> asked);

}  // namespace vq
