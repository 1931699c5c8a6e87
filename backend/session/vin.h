#pragma once
// Reading the VIN out of the payload bytes of a VIN answer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/framing.h"

namespace vq {

inline constexpr std::string_view UNKNOWN_VIN = "UNKNOWNVIN0000000";
inline constexpr std::string_view CLASSIC_VIN_REQUEST = "0902";  // Mode 09 InfoType 02
inline constexpr std::string_view UDS_VIN_REQUEST = "22F802";    // ReadDataByIdentifier F802

// Every marker in the bytes (49 02 for the classic request, 62 F8 02 for the
// UDS one) contributes the printable bytes after it; of those, the first 17
// digits and letters other than I and O make the VIN, upper-cased.
// UNKNOWN_VIN when nothing remains.
std::string extract_vin(const std::vector<std::uint8_t>& payload, std::string_view request);

// The VIN of a VIN answer. The extraction above takes every printable byte,
// so a damaged answer would give a wrong or partial VIN; here only a whole
// answer counts. CAN answers are joined per ECU first (ELM327 frames by their
// control bytes, the bridge's lines by the length their first line
// announces) and a message that lost a frame is ignored. A result that is
// not exactly 17 characters, as every VIN is, gives UNKNOWN_VIN.
std::string read_vin(const AdapterResponse& answer, std::string_view request, ControlBytes control);

}  // namespace vq
