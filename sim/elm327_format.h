#pragma once
// How an ELM327 prints what it receives from the vehicle, per the settings
// of ATS (spaces), ATH (headers), ATD1 (DLC digit) and ATCAF (formatting).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/can_bus.h"
#include "sim/non_can_bus.h"

namespace vq::sim::elm {

struct PrintSettings {
    bool spaces = true;
    bool headers = false;
    bool dlc = false;
    bool caf = true;  // CAN automatic formatting
};

// Upper-case byte pairs, separated by one blank when `spaces`.
std::string hex_run(std::span<const std::uint8_t> bytes, bool spaces);

// "7E8"; 29-bit "18 DA F1 10" (S1) or "18DAF110" (S0).
std::string can_id_text(std::uint32_t id, bool extended, bool spaces);

// The lines printed for one received CAN frame:
// - H1: identifier, [DLC digit], every data byte incl. PCI and padding;
// - H0 CAF1: single frame data only; a first frame as the 3-digit total byte
//   count plus "0: ..." with its six bytes; a consecutive frame as its sequence
//   digit, a colon and all seven bytes (padding of the last frame included);
// - H0 CAF0: every data byte.
std::vector<std::string> can_frame_lines(const CanFrame& frame, const PrintSettings& print);

// One K-line or J1850 message: H1 header, data and check byte; H0 the data only.
std::string non_can_message_line(const NonCanMessage& message, const PrintSettings& print);

// ATDP names by protocol number ('1'..'9', 'A'..'C').
std::string protocol_name(char digit);

}  // namespace vq::sim::elm
