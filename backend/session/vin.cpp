#include "session/vin.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "adapter/can_messages.h"
#include "adapter/j1979.h"

namespace vq {
namespace {

constexpr std::size_t VIN_LENGTH = 17;
// The other buses' Mode 09 messages: 49 02, the message number, four bytes.
constexpr std::size_t NUMBERED_HEAD = 3;
constexpr std::size_t NUMBERED_MESSAGE_BYTES = NUMBERED_HEAD + 4;

bool is_marker(const std::vector<std::uint8_t>& b, std::size_t i, ObdApplication application) {
    if (application == ObdApplication::on_uds)
        return b[i] == j1979::UDS_READ_DATA_BY_IDENTIFIER_RESPONSE &&
               b[i + 1] == j1979::UDS_DID_HIGH && b[i + 2] == j1979::UDS_DID_VIN;
    // The item count after 49 02 is not examined.
    return b[i] == j1979::VEHICLE_INFORMATION_RESPONSE && b[i + 1] == j1979::INFOTYPE_VIN;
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

// A message that starts with the marker; anything else (a negative
// response, the late answer to another request) is no VIN answer.
std::string whole_vin(const std::vector<std::uint8_t>& message, ObdApplication application) {
    if (message.size() < 3 || !is_marker(message, 0, application)) return std::string(UNKNOWN_VIN);
    std::string vin = vin_characters(printable_after(message, 3));
    return vin.size() == VIN_LENGTH ? vin : std::string(UNKNOWN_VIN);
}

bool is_numbered(const MessageBytes& line) {
    return line.size() == NUMBERED_MESSAGE_BYTES && is_marker(line, 0, ObdApplication::classic);
}

// The other buses send the VIN as numbered messages (49 02 01 ... 49 02 05),
// each line one message. In turn they join into one message as CAN carries
// it: 49 02 01, then every message's data. A message out of turn means one
// was lost, and the answer is not whole. Lines that are not numbered
// messages are joined as they stand.
std::optional<MessageBytes> join_lines(const FrameRun& lines) {
    MessageBytes joined;
    if (lines.empty() || !is_numbered(*lines.front())) {
        for (const MessageBytes* line : lines)
            joined.insert(joined.end(), line->begin(), line->end());
        return joined;
    }
    joined.assign(lines.front()->begin(), lines.front()->begin() + NUMBERED_HEAD);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_numbered(*lines[i]) || (*lines[i])[2] != i + 1) return std::nullopt;
        joined.insert(joined.end(), lines[i]->begin() + NUMBERED_HEAD, lines[i]->end());
    }
    return joined;
}

// A bridge first-frame line of a VIN answer: the low length byte, then the
// answer's first bytes (49 02, or 62 F8 for the UDS request).
std::optional<std::size_t> vin_first_frame_length(const MessageBytes& line,
                                                  ObdApplication application) {
    if (line.size() != BRIDGE_FIRST_FRAME_BYTES) return std::nullopt;
    const bool marked =
        application == ObdApplication::on_uds
            ? line[1] == j1979::UDS_READ_DATA_BY_IDENTIFIER_RESPONSE &&
                  line[2] == j1979::UDS_DID_HIGH
            : line[1] == j1979::VEHICLE_INFORMATION_RESPONSE && line[2] == j1979::INFOTYPE_VIN;
    if (!marked || line[0] < BRIDGE_FIRST_FRAME_BYTES) return std::nullopt;
    return line[0];
}

std::vector<JoinedMessage> join_messages(const FrameRun& frames, ObdApplication application,
                                         ControlBytes control) {
    if (control == ControlBytes::may_lead) return join_elm327_frames(frames);
    return join_bridge_lines(frames, [application](const MessageBytes& line) {
        return vin_first_frame_length(line, application);
    });
}

}  // namespace

std::vector<std::uint8_t> vin_request(ObdApplication application) {
    if (application == ObdApplication::on_uds)
        return {j1979::UDS_READ_DATA_BY_IDENTIFIER, j1979::UDS_DID_HIGH, j1979::UDS_DID_VIN};
    return {j1979::VEHICLE_INFORMATION, j1979::INFOTYPE_VIN};
}

std::string read_vin(const AdapterResponse& answer, ObdApplication application,
                     ControlBytes control) {
    for (const auto& [address, frames] : can_frames_by_ecu(answer)) {
        for (const auto& message : join_messages(frames, application, control)) {
            if (!message.complete) continue;
            std::string vin = whole_vin(message.bytes, application);
            if (vin != UNKNOWN_VIN) return vin;
        }
    }
    // The other buses' lines by their source address; headerless lines as one ECU's.
    std::map<std::optional<std::string>, FrameRun> line_runs;
    for (const auto& frame : answer.frames)
        if (frame.kind() != FrameKind::can) line_runs[frame.header].push_back(&frame.payload);
    for (const auto& [address, lines] : line_runs) {
        auto message = join_lines(lines);
        if (!message) continue;
        std::string vin = whole_vin(*message, application);
        if (vin != UNKNOWN_VIN) return vin;
    }
    return std::string(UNKNOWN_VIN);
}

}  // namespace vq
