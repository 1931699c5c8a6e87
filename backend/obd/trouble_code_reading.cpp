#include "obd/trouble_code_reading.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "adapter/can_messages.h"
#include "base/text.h"

namespace vq {
namespace {

using Bytes = MessageBytes;

constexpr std::size_t COUNTED_MESSAGE_HEAD = 2;  // response byte and count byte
constexpr std::size_t CODE_BYTES = 2;
constexpr std::string_view CODE_LETTERS = "PCBU";

// Codes of consecutive pairs, at most `limit` of them, until 00 00 or fewer
// than two bytes remain.
void append_codes(std::span<const std::uint8_t> bytes, std::size_t limit,
                  std::vector<std::string>& out) {
    for (std::size_t i = 0; limit > 0 && i + CODE_BYTES <= bytes.size(); i += CODE_BYTES) {
        auto code = dtc_text(bytes[i], bytes[i + 1]);
        if (!code) break;
        out.push_back(std::move(*code));
        --limit;
    }
}

// A CAN message: response byte, count, exactly that many codes (fewer when
// the message arrived cut short).
std::optional<std::vector<std::string>> counted_codes(const Bytes& message,
                                                      std::uint8_t response_byte) {
    if (message.empty() || message[0] != response_byte) return std::nullopt;
    std::vector<std::string> codes;
    if (message.size() < COUNTED_MESSAGE_HEAD) return codes;
    append_codes(std::span(message).subspan(COUNTED_MESSAGE_HEAD), message[1], codes);
    return codes;
}

// A message of the other buses: codes right after the response byte.
std::optional<std::vector<std::string>> uncounted_codes(const Bytes& payload,
                                                        std::uint8_t response_byte) {
    if (payload.empty() || payload[0] != response_byte) return std::nullopt;
    std::vector<std::string> codes;
    append_codes(std::span(payload).subspan(1), SIZE_MAX, codes);
    return codes;
}

// A bridge first-frame line of a trouble-code answer: the low length byte,
// the response byte, the count byte and four more bytes, where the length
// matches the count (2 + 2 x count; the byte holds its low eight bits).
std::optional<std::size_t> dtc_first_frame_length(const Bytes& line, std::uint8_t response_byte) {
    if (line.size() != BRIDGE_FIRST_FRAME_BYTES || line[1] != response_byte) return std::nullopt;
    const std::size_t length = COUNTED_MESSAGE_HEAD + CODE_BYTES * line[2];
    if ((length & 0xFF) != line[0]) return std::nullopt;
    return length;
}

std::vector<JoinedMessage> join_messages(const FrameRun& frames, std::uint8_t response_byte,
                                         ControlBytes control) {
    if (control == ControlBytes::may_lead) return join_elm327_frames(frames);
    return join_bridge_lines(frames, [response_byte](const Bytes& line) {
        return dtc_first_frame_length(line, response_byte);
    });
}

void sort_unique(std::vector<std::string>& codes) {
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

void append(std::vector<std::string>& to, const std::vector<std::string>& codes) {
    to.insert(to.end(), codes.begin(), codes.end());
}

}  // namespace

std::optional<std::string> dtc_text(std::uint8_t high, std::uint8_t low) {
    if (high == 0 && low == 0) return std::nullopt;
    std::string code(1, CODE_LETTERS[high >> 6]);
    code.push_back(char('0' + ((high >> 4) & 0x3)));
    code += text::hex_number(high & 0x0F, 1);
    code += text::hex_number(low, 2);
    return code;
}

std::optional<std::string> dtc_hex(std::string_view code) {
    const auto letter = code.empty() ? std::string_view::npos : CODE_LETTERS.find(code[0]);
    const bool digits = code.size() == 5 && code[1] >= '0' && code[1] <= '3' &&
                        std::ranges::all_of(code.substr(2), [](char c) {
                            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                        });
    if (letter == std::string_view::npos || !digits) return std::nullopt;
    return text::hex_number(letter * 4 + unsigned(code[1] - '0'), 1) +
           text::to_upper(code.substr(2));
}

DtcMap dtcs_by_ecu(const AdapterResponse& response, std::uint8_t response_byte,
                   ControlBytes control) {
    DtcMap map;
    for (const auto& [address, frames] : can_frames_by_ecu(response)) {
        // A message cut short still gives the codes that arrived whole.
        for (const auto& message : join_messages(frames, response_byte, control))
            if (auto codes = counted_codes(message.bytes, response_byte))
                append(map[address], *codes);
    }
    // The other buses answer in messages of three codes each, a line apiece.
    for (const auto& frame : response.frames) {
        if (frame.kind() != FrameKind::non_can) continue;
        if (auto codes = uncounted_codes(frame.payload, response_byte))
            append(map[*frame.header], *codes);
    }
    for (auto& [address, codes] : map) sort_unique(codes);
    return map;
}

std::vector<std::string> dtc_list(const AdapterResponse& response, std::uint8_t response_byte,
                                  ControlBytes control) {
    std::vector<std::string> list;
    if (text::icontains(response.raw, "NO DATA")) return list;
    for (const auto& [address, codes] : dtcs_by_ecu(response, response_byte, control))
        append(list, codes);
    for (const auto& frame : response.frames) {
        if (frame.header) continue;
        if (auto codes = uncounted_codes(frame.payload, response_byte)) append(list, *codes);
    }
    sort_unique(list);
    return list;
}

}  // namespace vq
