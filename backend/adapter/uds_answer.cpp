/*
 * Turns the frames of an adapter response into whole diagnostic messages per ECU and reads
 * positive and negative answers from them. uds_messages groups the frames by address and joins
 * them in the way the adapter kind needs; uds_positive_answers filters its result by service. The
 * negative-response helpers work on the bytes of a single message, and awaits_final_answer applies
 * them to unjoined frames.
 */
#include "adapter/uds_answer.h"

#include <algorithm>
#include <array>

#include "adapter/j1979.h"
#include "base/text.h"

namespace vq {
namespace {

constexpr std::size_t NEGATIVE_RESPONSE_BYTES = 3;

struct CodeText {
    std::uint8_t code;
    std::string_view text;
};

// The size must match the number of rows: a larger one would add empty rows that give code 0x00 an
// empty text.
constexpr std::array<CodeText, 22> NEGATIVE_RESPONSE_TEXTS{{
    {0x10, "general reject"},
    {0x11, "service not supported"},
    {0x12, "sub-function not supported"},
    {0x13, "incorrect message length or invalid format"},
    {0x14, "response too long"},
    {0x21, "busy, repeat request"},
    {0x22, "conditions not correct"},
    {0x24, "request sequence error"},
    {0x25, "no response from sub-net component"},
    {0x26, "failure prevents execution of requested action"},
    {0x31, "request out of range"},
    {0x33, "security access denied"},
    {0x35, "invalid key"},
    {0x36, "exceeded number of attempts"},
    {0x37, "required time delay not expired"},
    {0x70, "upload/download not accepted"},
    {0x71, "transfer data suspended"},
    {0x72, "general programming failure"},
    {0x73, "wrong block sequence counter"},
    {0x78, "request correctly received, response pending"},
    {0x7E, "sub-function not supported in active session"},
    {0x7F, "service not supported in active session"},
}};

// A bridge first-frame line: the low length byte, then the positive response
// and five more bytes. A single frame starts with the response itself.
std::optional<std::size_t> first_frame_length(const MessageBytes& line, std::uint8_t positive) {
    if (line.size() != BRIDGE_FIRST_FRAME_BYTES || line[0] == positive) return std::nullopt;
    if (line[0] <= BRIDGE_FIRST_FRAME_BYTES || line[1] != positive) return std::nullopt;
    return line[0];
}

std::vector<JoinedMessage> joined(const FrameRun& frames, std::uint8_t positive,
                                  ControlBytes control) {
    if (control == ControlBytes::may_lead) return join_elm327_frames(frames);
    return join_bridge_lines(frames, [positive](const MessageBytes& line) {
        return first_frame_length(line, positive);
    });
}

}  // namespace

// Messages that lack frames are dropped, so a caller sees only complete ones. Refusals stay in the
// list.
std::vector<UdsMessage> uds_messages(const AdapterResponse& response, std::uint8_t service,
                                     ControlBytes control) {
    const std::uint8_t positive = j1979::positive_response(service);
    std::vector<UdsMessage> messages;
    for (const auto& [address, frames] : can_frames_by_ecu(response))
        for (auto& message : joined(frames, positive, control))
            if (message.complete) messages.push_back({address, std::move(message.bytes)});
    return messages;
}

// Keeps the first positive answer of each ECU and skips refusals and later repeats. For service
// 22, an ECU that sends 7F 22 78 and then 62 F8 02 and data yields the second message.
std::vector<UdsMessage> uds_positive_answers(const AdapterResponse& response,
                                             std::uint8_t service, ControlBytes control) {
    const std::uint8_t positive = j1979::positive_response(service);
    std::vector<UdsMessage> answers;
    for (auto& message : uds_messages(response, service, control)) {
        if (message.bytes.empty() || message.bytes[0] != positive) continue;
        const bool seen = std::ranges::any_of(
            answers, [&](const UdsMessage& m) { return m.address == message.address; });
        if (!seen) answers.push_back(std::move(message));
    }
    return answers;
}

// The message may be longer than three bytes; what follows the code is ignored. 7F 22 31 gives
// service 22 and code 31.
std::optional<NegativeResponse> negative_response(std::span<const std::uint8_t> message) {
    if (message.size() < NEGATIVE_RESPONSE_BYTES || message[0] != j1979::NEGATIVE_RESPONSE)
        return std::nullopt;
    return NegativeResponse{message[1], message[2]};
}

bool is_response_pending(std::span<const std::uint8_t> message) {
    auto negative = negative_response(message);
    return negative && negative->code == j1979::NRC_RESPONSE_PENDING;
}

// Only the last frame of each ECU counts, because a pending notice followed by another frame has
// had its answer. One ECU still pending is enough for true.
bool awaits_final_answer(const AdapterResponse& response) {
    for (const auto& [address, frames] : can_frames_by_ecu(response))
        if (!frames.empty() && is_response_pending(*frames.back())) return true;
    return false;
}

std::string negative_response_text(std::uint8_t code) {
    for (const auto& known : NEGATIVE_RESPONSE_TEXTS)
        if (known.code == code) return std::string(known.text);
    // An unlisted code is still reported, by its number: 0x90 gives "negative response code 0x90".
    return "negative response code 0x" + text::hex_number(code, 2);
}

}  // namespace vq
