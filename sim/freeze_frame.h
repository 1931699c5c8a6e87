#pragma once
// The freeze frame an emission-related ECU keeps: the values of a few Mode 01
// PIDs at the moment its first confirmed code set, and that code (PID 02). A
// car has one frame per ECU (frame number 0); a clear erases it.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vq::sim {

struct FreezeFrame {
    std::uint16_t dtc = 0;  // the code that stored the frame, wire form
    // PID -> its Mode 01 data bytes at that moment.
    std::map<std::uint8_t, std::vector<std::uint8_t>> values;
};

// The Mode 01 PIDs a frame holds when the ECU supports them: what a
// technician needs to see the conditions of the fault again.
std::span<const std::uint8_t> freeze_frame_pids();

// The answer to a Mode 02 request (without its service byte): pairs of PID
// and frame number. `pairs_allowed` is how many pairs one request may carry
// (several on CAN, one on the other buses). Each PID of frame 0 the ECU has
// comes back as PID, frame, data; PID 02 says 00 00 when there is no frame,
// and the range PIDs (00, 20 ...) give the frame's supported map. Nothing
// when no pair is answered.
std::optional<std::vector<std::uint8_t>> freeze_frame_answer(
    const std::optional<FreezeFrame>& frame, std::span<const std::uint8_t> pairs,
    std::size_t pairs_allowed);

}  // namespace vq::sim
