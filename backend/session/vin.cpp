#include "session/vin.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/can_messages.h"

namespace vq {
namespace {

constexpr std::size_t VIN_LENGTH = 17;

bool is_marker(const std::vector<std::uint8_t>& b, std::size_t i, bool uds) {
    if (uds) return b[i] == 0x62 && b[i + 1] == 0xF8 && b[i + 2] == 0x02;
    // The item count after 49 02 is not examined.
    return b[i] == 0x49 && b[i + 1] == 0x02;
}

std::string printable_after(const std::vector<std::uint8_t>& payload, std::size_t from) {
    std::string printable;
    for (std::size_t j = from; j < payload.size(); ++j)
        if (payload[j] >= 0x20 && payload[j] <= 0x7E) printable.push_back(char(payload[j]));
    return printable;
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

// The characters after the first marker only: they already hold every later
// line's, so a later marker could only repeat bytes and make up for a lost line.
std::string whole_vin(const std::vector<std::uint8_t>& payload, std::string_view request) {
    const bool uds = request == UDS_VIN_REQUEST;
    for (std::size_t i = 0; i + 2 < payload.size(); ++i) {
        if (!is_marker(payload, i, uds)) continue;
        std::string vin = vin_characters(printable_after(payload, i + 3));
        return vin.size() == VIN_LENGTH ? vin : std::string(UNKNOWN_VIN);
    }
    return std::string(UNKNOWN_VIN);
}

// A bridge first-frame line of a VIN answer: the low length byte, then the
// answer's first bytes (49 02, or 62 F8 for the UDS request).
std::optional<std::size_t> vin_first_frame_length(const MessageBytes& line,
                                                  std::string_view request) {
    if (line.size() != BRIDGE_FIRST_FRAME_BYTES) return std::nullopt;
    const bool marked = request == UDS_VIN_REQUEST ? line[1] == 0x62 && line[2] == 0xF8
                                                   : line[1] == 0x49 && line[2] == 0x02;
    if (!marked || line[0] < BRIDGE_FIRST_FRAME_BYTES) return std::nullopt;
    return line[0];
}

std::vector<JoinedMessage> join_messages(const FrameRun& frames, std::string_view request,
                                         ControlBytes control) {
    if (control == ControlBytes::may_lead) return join_elm327_frames(frames);
    return join_bridge_lines(frames, [request](const MessageBytes& line) {
        return vin_first_frame_length(line, request);
    });
}

}  // namespace

std::string read_vin(const AdapterResponse& answer, std::string_view request,
                     ControlBytes control) {
    const auto runs = can_frames_by_ecu(answer);
    if (runs.empty()) return whole_vin(answer.bytes, request);
    for (const auto& [address, frames] : runs) {
        for (const auto& message : join_messages(frames, request, control)) {
            if (!message.complete) continue;
            std::string vin = whole_vin(message.bytes, request);
            if (vin != UNKNOWN_VIN) return vin;
        }
    }
    return std::string(UNKNOWN_VIN);
}

}  // namespace vq
