/*
 * Sorts a framed adapter response by ECU and picks out Mode 01 data. mode01_answers passes non-CAN
 * frames through as they are and joins each CAN ECU's frames in the way the link's ControlBytes
 * call for; pid_data then finds the data in a joined message. lines_of_ecu works on the raw lines
 * instead, and the two PID helpers convert between codes and bytes.
 */
#include "obd/answer_reading.h"

#include <algorithm>

#include "adapter/can_messages.h"
#include "adapter/vehicle_dialogue.h"
#include "base/text.h"

namespace vq {
namespace {

// A bridge first-frame line of a Mode 01 answer: the low length byte (a
// first frame carries more than seven bytes), then 41 and one of the PIDs
// asked. A single frame starts with 41 itself.
std::optional<std::size_t> mode01_first_frame_length(const MessageBytes& line,
                                                     std::span<const std::uint8_t> pids) {
    if (line.size() != BRIDGE_FIRST_FRAME_BYTES || line[0] == MODE01_RESPONSE) return std::nullopt;
    if (line[0] <= BRIDGE_FIRST_FRAME_BYTES || line[1] != MODE01_RESPONSE ||
        std::ranges::find(pids, line[2]) == pids.end())
        return std::nullopt;
    return line[0];
}

std::vector<JoinedMessage> joined_can_messages(const FrameRun& frames,
                                               std::span<const std::uint8_t> pids,
                                               ControlBytes control) {
    // With control bytes present the frames tell their own order and length. Without them a first
    // frame has to be recognised by its content, which is why the PIDs asked are passed along.
    if (control == ControlBytes::may_lead) return join_elm327_frames(frames);
    return join_bridge_lines(
        frames, [pids](const MessageBytes& line) { return mode01_first_frame_length(line, pids); });
}

}  // namespace

ControlBytes control_bytes_of(const AdapterLink& link) {
    return dialogue_for(link).control_bytes();
}

std::vector<Mode01Answer> mode01_answers(const AdapterResponse& response, std::uint8_t pid,
                                         ControlBytes control) {
    // The span points at this function's own parameter, which lives until the call returns.
    return mode01_answers(response, std::span<const std::uint8_t>(&pid, 1), control);
}

std::vector<Mode01Answer> mode01_answers(const AdapterResponse& response,
                                         std::span<const std::uint8_t> pids, ControlBytes control) {
    const auto can_runs = can_frames_by_ecu(response);
    std::vector<Mode01Answer> answers;
    std::vector<std::string> joined;  // CAN ECUs already answered for
    for (const auto& frame : response.frames) {
        if (frame.kind() != FrameKind::can) {
            answers.push_back({frame.header, frame.payload});
            continue;
        }
        const std::string& address = *frame.header;
        // The ECU's first frame already brought in its whole run, so its later frames are skipped;
        // otherwise each frame of a long answer would add the same messages again.
        if (std::find(joined.begin(), joined.end(), address) != joined.end()) continue;
        joined.push_back(address);
        // at() relies on can_frames_by_ecu having an entry for every CAN address in the response.
        for (auto& message : joined_can_messages(can_runs.at(address), pids, control))
            if (message.complete) answers.push_back({address, std::move(message.bytes)});
    }
    return answers;
}

std::optional<std::span<const std::uint8_t>> pid_data(const std::vector<std::uint8_t>& message,
                                                      std::uint8_t pid) {
    if (message.size() < 2 || message[0] != MODE01_RESPONSE || message[1] != pid)
        return std::nullopt;
    // A view into `message`, which must outlive it. 41 0C 1A F8 asked for 0C gives 1A F8; a bare
    // 41 0C gives an empty span, not nothing.
    return std::span<const std::uint8_t>(message).subspan(2);
}

std::vector<std::string> lines_of_ecu(const AdapterResponse& response, std::string_view address) {
    // The other buses' lines begin with their priority and target bytes: the
    // frame a line gives names its ECU.
    const bool by_source = address_kind(address) == FrameKind::non_can;
    std::vector<std::string> lines;
    for (const auto& line : response.lines) {
        if (by_source) {
            // Each line is framed by itself, so a match can be traced back to exactly that line.
            const auto framed = frame_response("", line).frames;
            if (!framed.empty() && framed[0].header == address) lines.push_back(line);
            continue;
        }
        std::string_view rest = line;
        while (!rest.empty() && text::is_space(rest.front())) rest.remove_prefix(1);
        if (rest.starts_with(address)) lines.push_back(line);
    }
    return lines;
}

std::optional<std::uint8_t> pid_byte(std::string_view code) {
    // Only the length is checked here; the first two characters are not compared with "01", and
    // anything after the fourth is ignored.
    if (code.size() < 4) return std::nullopt;
    return text::parse_hex_byte(code.substr(2, 2));
}

std::string pid_code(unsigned pid) {
    return "01" + text::hex_number(pid, 2);
}

}  // namespace vq
