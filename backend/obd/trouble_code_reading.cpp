#include "obd/trouble_code_reading.h"

#include <algorithm>
#include <span>

#include "base/text.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using FrameRun = std::vector<const Bytes*>;  // one ECU's payloads in line order

constexpr std::size_t CAN11_HEADER_DIGITS = 3;
constexpr std::size_t CAN29_HEADER_DIGITS = 8;

// ISO 15765-2 protocol control information, high nibble of the first byte.
constexpr std::uint8_t N_PCI_FF = 0x1; /* first frame, 12-bit message length */
constexpr std::uint8_t N_PCI_CF = 0x2; /* consecutive frame, low nibble = sequence number */
constexpr std::size_t FF_PCI_BYTES = 2;
constexpr std::uint8_t SEQUENCE_MASK = 0x0F;

// A bridge first-frame line: the low length byte and the first six data bytes.
constexpr std::size_t BRIDGE_FIRST_FRAME_BYTES = 7;

constexpr std::size_t COUNTED_MESSAGE_HEAD = 2;  // response byte and count byte
constexpr std::size_t CODE_BYTES = 2;
constexpr const char* CODE_LETTERS = "PCBU";

bool has_can_header(const EcuFrame& frame) {
    return frame.header && (frame.header->size() == CAN11_HEADER_DIGITS ||
                            frame.header->size() == CAN29_HEADER_DIGITS);
}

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

// A message of the other buses: codes right after the first response byte.
std::optional<std::vector<std::string>> uncounted_codes(const Bytes& payload,
                                                        std::uint8_t response_byte) {
    auto found = std::find(payload.begin(), payload.end(), response_byte);
    if (found == payload.end()) return std::nullopt;
    std::vector<std::string> codes;
    append_codes(std::span<const std::uint8_t>(found + 1, payload.end()), SIZE_MAX, codes);
    return codes;
}

// The messages of one ECU as an ELM327 prints them (control bytes of first
// and consecutive frames kept).
std::vector<Bytes> join_elm327_frames(const FrameRun& frames) {
    std::vector<Bytes> messages;
    std::optional<Bytes> open;
    std::size_t announced = 0;
    std::uint8_t next_sequence = 0;
    auto close = [&] {
        if (open) messages.push_back(std::move(*open));
        open.reset();
    };
    for (const Bytes* payload : frames) {
        const Bytes& p = *payload;
        if (p.empty()) continue;
        const std::uint8_t kind = p[0] >> 4;
        if (kind == N_PCI_FF && p.size() >= FF_PCI_BYTES) {
            close();
            announced = (std::size_t(p[0] & SEQUENCE_MASK) << 8) | p[1];
            open.emplace(p.begin() + FF_PCI_BYTES, p.end());
            next_sequence = 1;
        } else if (kind == N_PCI_CF) {
            if (!open) continue;  // no first frame to join it to
            if ((p[0] & SEQUENCE_MASK) != next_sequence) {
                close();  // keep what arrived in order; the rest is lost
                continue;
            }
            open->insert(open->end(), p.begin() + 1, p.end());
            next_sequence = (next_sequence + 1) & SEQUENCE_MASK;
        } else {
            close();
            messages.push_back(p);
        }
        if (open && open->size() >= announced) {
            open->resize(announced);
            close();
        }
    }
    close();
    return messages;
}

bool is_bridge_first_frame(const Bytes& line, std::uint8_t response_byte) {
    if (line.size() != BRIDGE_FIRST_FRAME_BYTES || line[1] != response_byte) return false;
    const std::size_t length = COUNTED_MESSAGE_HEAD + CODE_BYTES * line[2];
    return (length & 0xFF) == line[0];
}

// The messages of one ECU from the bridge's rebuilt lines (no control bytes).
std::vector<Bytes> join_bridge_lines(const FrameRun& lines, std::uint8_t response_byte) {
    std::vector<Bytes> messages;
    std::optional<Bytes> open;
    std::size_t needed = 0;
    for (const Bytes* payload : lines) {
        const Bytes& line = *payload;
        if (open) {
            open->insert(open->end(), line.begin(), line.end());
        } else if (is_bridge_first_frame(line, response_byte)) {
            needed = COUNTED_MESSAGE_HEAD + CODE_BYTES * line[2];
            open.emplace(line.begin() + 1, line.end());
        } else {
            messages.push_back(line);
            continue;
        }
        if (open->size() >= needed) {
            open->resize(needed);
            messages.push_back(std::move(*open));
            open.reset();
        }
    }
    if (open) messages.push_back(std::move(*open));
    return messages;
}

std::map<std::string, FrameRun> can_frames_by_ecu(const AdapterResponse& response) {
    std::map<std::string, FrameRun> runs;
    for (const auto& frame : response.frames)
        if (has_can_header(frame)) runs[*frame.header].push_back(&frame.payload);
    return runs;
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

DtcMap dtcs_by_ecu(const AdapterResponse& response, std::uint8_t response_byte,
                   ControlBytes control) {
    DtcMap map;
    for (const auto& [address, frames] : can_frames_by_ecu(response)) {
        const auto messages = control == ControlBytes::removed
                                  ? join_bridge_lines(frames, response_byte)
                                  : join_elm327_frames(frames);
        for (const auto& message : messages)
            if (auto codes = counted_codes(message, response_byte)) append(map[address], *codes);
    }
    for (const auto& frame : response.frames) {
        if (!frame.header || has_can_header(frame)) continue;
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
