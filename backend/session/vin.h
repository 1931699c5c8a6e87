#pragma once
// Reading the VIN out of the payload bytes of a VIN answer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

inline constexpr std::string_view UNKNOWN_VIN = "UNKNOWNVIN0000000";
inline constexpr std::string_view CLASSIC_VIN_REQUEST = "0902";  // Mode 09 InfoType 02
inline constexpr std::string_view UDS_VIN_REQUEST = "22F802";    // ReadDataByIdentifier F802

// Every marker in the bytes (49 02 for the classic request, 62 F8 02 for the
// UDS one) contributes the printable bytes after it; of those, the first 17
// digits and letters other than I and O make the VIN, upper-cased.
// UNKNOWN_VIN when nothing remains.
std::string extract_vin(const std::vector<std::uint8_t>& payload, std::string_view request);

}  // namespace vq
