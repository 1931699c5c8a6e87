#pragma once
// One trouble code as an ECU reported it: its five characters (SAE J2012,
// "P0301") and, from an OBD-on-UDS ECU, its failure-type byte (P0301-1C).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq {

struct TroubleCode {
    std::string code;
    std::optional<std::uint8_t> failure_type;

    bool operator==(const TroubleCode&) const = default;
    // By code, then failure type (none first).
    std::strong_ordering operator<=>(const TroubleCode& other) const;
};

// "P0301", or with the failure type "P0301-1C".
std::string trouble_code_label(const TroubleCode& code);

// The failure type in two upper-case hex digits ("1C"); "" without one.
std::string failure_type_digits(const TroubleCode& code);

// Codes of a classic service, which carry no failure type.
std::vector<TroubleCode> plain_trouble_codes(const std::vector<std::string>& codes);

}  // namespace vq
