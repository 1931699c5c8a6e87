#pragma once
// Service identifiers and negative response codes the simulated ECUs use:
// the SAE J1979 services and the ISO 14229 ones of OBD on UDS.
#include <cstdint>
#include <vector>

namespace vq::sim {

inline constexpr std::uint8_t SID_CURRENT_DATA = 0x01;
inline constexpr std::uint8_t SID_FREEZE_FRAME = 0x02;
inline constexpr std::uint8_t SID_STORED_DTC = 0x03;
inline constexpr std::uint8_t SID_CLEAR_DTC = 0x04;
inline constexpr std::uint8_t SID_PENDING_DTC = 0x07;
inline constexpr std::uint8_t SID_VEHICLE_INFO = 0x09;
inline constexpr std::uint8_t SID_PERMANENT_DTC = 0x0A;
inline constexpr std::uint8_t SID_CLEAR_DIAGNOSTIC_INFORMATION = 0x14;
inline constexpr std::uint8_t SID_READ_DTC_INFORMATION = 0x19;
inline constexpr std::uint8_t SID_READ_DATA_BY_ID = 0x22;
// A positive answer's service byte is the request's plus this.
inline constexpr std::uint8_t POSITIVE = 0x40;
inline constexpr std::uint8_t NEGATIVE_RESPONSE = 0x7F;

inline constexpr std::uint8_t NRC_SERVICE_NOT_SUPPORTED = 0x11;
inline constexpr std::uint8_t NRC_SUB_FUNCTION_NOT_SUPPORTED = 0x12;
inline constexpr std::uint8_t NRC_INCORRECT_LENGTH = 0x13;
inline constexpr std::uint8_t NRC_CONDITIONS_NOT_CORRECT = 0x22;
inline constexpr std::uint8_t NRC_OUT_OF_RANGE = 0x31;
inline constexpr std::uint8_t NRC_RESPONSE_PENDING = 0x78;

inline std::vector<std::uint8_t> negative(std::uint8_t sid, std::uint8_t code) {
    return {NEGATIVE_RESPONSE, sid, code};
}

// ISO 14229 keeps a server quiet on a functionally addressed request it
// cannot serve for these reasons; every other refusal is sent.
inline bool suppressed_when_functional(std::uint8_t code) {
    return code == NRC_SERVICE_NOT_SUPPORTED || code == NRC_SUB_FUNCTION_NOT_SUPPORTED ||
           code == NRC_OUT_OF_RANGE;
}

}  // namespace vq::sim
