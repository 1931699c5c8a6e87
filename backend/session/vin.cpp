#include "session/vin.h"

namespace vq {
namespace {

constexpr std::size_t VIN_LENGTH = 17;

bool is_marker(const std::vector<std::uint8_t>& b, std::size_t i, bool uds) {
    if (uds) return b[i] == 0x62 && b[i + 1] == 0xF8 && b[i + 2] == 0x02;
    // The item count after 49 02 is not examined.
    return b[i] == 0x49 && b[i + 1] == 0x02;
}

// Digits and letters except I and O (which a VIN never carries), upper-cased.
std::string vin_characters(const std::string& text) {
    std::string vin;
    for (char c : text) {
        if (vin.size() == VIN_LENGTH) break;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'O';
        if (digit || letter) vin.push_back(c);
    }
    return vin;
}

}  // namespace

std::string extract_vin(const std::vector<std::uint8_t>& payload, std::string_view request) {
    const bool uds = request == UDS_VIN_REQUEST;
    std::string printable;
    // Every marker contributes, so later markers repeat bytes already taken;
    // only the first 17 usable characters count in the end.
    for (std::size_t i = 0; i + 2 < payload.size(); ++i) {
        if (!is_marker(payload, i, uds)) continue;
        for (std::size_t j = i + 3; j < payload.size(); ++j)
            if (payload[j] >= 0x20 && payload[j] <= 0x7E) printable.push_back(char(payload[j]));
    }
    std::string vin = vin_characters(printable);
    return vin.empty() ? std::string(UNKNOWN_VIN) : vin;
}

}  // namespace vq
