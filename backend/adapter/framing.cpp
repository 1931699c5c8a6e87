#include "adapter/framing.h"

#include <algorithm>
#include <span>
#include "adapter/j1979.h"

#include "base/text.h"
#include "transport/iso15765.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tokens = std::vector<std::string_view>;

constexpr std::size_t CAN_MAX_DATA = iso15765::CAN_FRAME_BYTES;
constexpr std::size_t CAN11_HEADER_DIGITS = 3;
constexpr std::size_t CAN29_HEADER_DIGITS = 8;

// Positive responses are the service plus 0x40; the negative response 0x7F
// is above that too.
constexpr std::uint8_t FIRST_RESPONSE_SERVICE = j1979::POSITIVE_RESPONSE_OFFSET;

// Header bytes of the other buses' answers: priority (or, on ISO 14230-4,
// the format byte), target, source. Answers go to the functional OBD
// response address 6B (ISO 9141-2, J1850) or to the tester F1 (ISO 14230-4).
constexpr std::size_t NON_CAN_HEADER_BYTES = 3;
constexpr std::uint8_t OBD_RESPONSE_ADDRESS = 0x6B;
constexpr std::uint8_t TESTER_ADDRESS = 0xF1;
constexpr std::size_t NON_CAN_SOURCE = 2;
constexpr std::size_t NON_CAN_ADDRESS_DIGITS = 2;

// The ISO-TP single-frame length byte sits in front of a response code when
// the adapter prints control bytes. It goes, and so does what follows the
// announced length: that is the padding of the CAN frame, never data.
Bytes strip_length_byte(Bytes bytes, ControlBytes control) {
    if (control == ControlBytes::may_lead && bytes.size() > 1 && bytes.size() - 1 >= bytes[0] &&
        bytes[1] >= FIRST_RESPONSE_SERVICE) {
        const std::size_t length = bytes[0];
        bytes.erase(bytes.begin());
        if (length > 0) bytes.resize(length);
    }
    return bytes;
}

// ISO 9141-2 and ISO 14230-4 close a message with the sum of its bytes.
std::uint8_t sum_check(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    return std::uint8_t(sum);
}

// SAE J1850 closes a message with a CRC-8: polynomial x^8 + x^4 + x^3 + x^2 + 1,
// all ones to start, the result inverted.
std::uint8_t j1850_crc(std::span<const std::uint8_t> bytes) {
    constexpr std::uint8_t POLYNOMIAL = 0x1D;
    std::uint8_t crc = 0xFF;
    for (auto b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? std::uint8_t((crc << 1) ^ POLYNOMIAL) : std::uint8_t(crc << 1);
    }
    return std::uint8_t(~crc);
}

// A line of the other buses: three header bytes, at least one data byte
// that is a response code, and the check byte. Which bus sent it cannot be
// told from the line (ISO 9141-2 and J1850 VPW share the header 48 6B), so
// either check byte will do.
enum class NonCanLine { other, answer, bad_check };

NonCanLine read_non_can_line(const Bytes& b) {
    if (b.size() < NON_CAN_HEADER_BYTES + 2) return NonCanLine::other;
    if (b[1] != OBD_RESPONSE_ADDRESS && b[1] != TESTER_ADDRESS) return NonCanLine::other;
    if (b[NON_CAN_HEADER_BYTES] < FIRST_RESPONSE_SERVICE) return NonCanLine::other;
    const auto checked = std::span(b).first(b.size() - 1);
    if (b.back() != sum_check(checked) && b.back() != j1850_crc(checked))
        return NonCanLine::bad_check;
    return NonCanLine::answer;
}

EcuFrame non_can_frame(const Bytes& b) {
    return EcuFrame{Bytes(b.begin() + NON_CAN_HEADER_BYTES, b.end() - 1),
                    text::hex_number(b[NON_CAN_SOURCE], NON_CAN_ADDRESS_DIGITS)};
}

bool is_valid_answer(const Bytes& stripped) {
    return stripped.size() >= 2 && stripped[0] >= FIRST_RESPONSE_SERVICE;
}

// A token such as "7", "07" or "E8": a hexadecimal number no larger than FF.
std::optional<std::uint8_t> parse_small_hex(std::string_view token) {
    if (token.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : token) {
        auto digit = text::hex_value(c);
        if (!digit) return std::nullopt;
        value = value * 16 + unsigned(*digit);
        if (value > 0xFF) return std::nullopt;
    }
    return std::uint8_t(value);
}

// Token line: an optional header token of 3, 4 or 8 hex digits, then byte
// tokens of exactly two hex digits each.
std::optional<EcuFrame> frame_tokens(std::span<const std::string_view> tokens,
                                     ControlBytes control) {
    EcuFrame frame;
    std::size_t first_byte = 0;
    if (tokens.size() >= 2) {
        auto width = tokens[0].size();
        if ((width == 3 || width == 4 || width == 8) && text::is_all_hex(tokens[0])) {
            frame.header = text::to_upper(tokens[0]);
            first_byte = 1;
        }
    }
    Bytes bytes;
    bytes.reserve(tokens.size() - first_byte);
    for (auto token : tokens.subspan(first_byte)) {
        auto byte = text::parse_hex_byte(token);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    if (bytes.empty()) return std::nullopt;
    if (!frame.header) {
        switch (read_non_can_line(bytes)) {
            case NonCanLine::answer:
                return non_can_frame(bytes);
            case NonCanLine::bad_check:
                return std::nullopt;
            case NonCanLine::other:
                break;
        }
    }
    frame.payload = strip_length_byte(std::move(bytes), control);
    return frame;
}

// Lines such as "ISO15765 00 00 07 E8 06 41 00 BE 3F A8 13": four identifier
// bytes, then the data. Anything that does not fit falls back to a token line
// made of what follows the marker.
std::optional<EcuFrame> frame_iso15765_tokens(std::span<const std::string_view> after_marker,
                                              ControlBytes control) {
    constexpr std::size_t ID_BYTES = 4;
    if (after_marker.size() <= 5) return frame_tokens(after_marker, control);
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < ID_BYTES; ++i) {
        auto byte = parse_small_hex(after_marker[i]);
        if (!byte) return frame_tokens(after_marker, control);
        id = (id << 8) | *byte;
    }
    bool extended = id >= 0x800;
    if (extended && (id >> 24) > 0x1F) return frame_tokens(after_marker, control);
    Bytes data;
    for (auto token : after_marker.subspan(ID_BYTES)) {
        auto byte = parse_small_hex(token);
        if (!byte) return std::nullopt;
        data.push_back(*byte);
    }
    data = strip_length_byte(std::move(data), control);
    if (!is_valid_answer(data)) return frame_tokens(after_marker, control);
    return EcuFrame{std::move(data),
                    text::hex_number(id, extended ? CAN29_HEADER_DIGITS : CAN11_HEADER_DIGITS)};
}

// Whether a CAN frame of `length` bytes starting with `control` and `second`
// (the bytes after a header) leads with an ISO 15765-2 control byte that
// fits the frame's length.
bool is_iso_tp_frame(std::size_t length, std::uint8_t control, std::uint8_t second) {
    if (length < 2 || length > CAN_MAX_DATA) return false;
    std::uint8_t low = control & iso15765::PCI_LOW_NIBBLE;
    switch (control >> 4) {
        case iso15765::PCI_SINGLE_FRAME:
            return low >= 1 && low <= length - 1;
        case iso15765::PCI_FIRST_FRAME:
            // A first frame always fills the CAN frame and announces more
            // than a single frame could carry.
            return length == CAN_MAX_DATA && ((unsigned(low) << 8) | second) >= CAN_MAX_DATA;
        case iso15765::PCI_CONSECUTIVE_FRAME:
            return true;
        case iso15765::PCI_FLOW_CONTROL:
            return low <= 2 && length >= 3;
        default:
            return false;
    }
}

bool has_header_shape(std::string_view digits, std::size_t width) {
    if (digits.size() < width + 4) return false;  // header, control byte and one more byte
    // 11-bit identifiers end at 7FF, 29-bit identifiers at 1FFFFFFF.
    char top = width == CAN11_HEADER_DIGITS ? '7' : '1';
    return digits[0] >= '0' && digits[0] <= top &&
           is_iso_tp_frame((digits.size() - width) / 2,
                           *text::parse_hex_byte(digits.substr(width, 2)),
                           *text::parse_hex_byte(digits.substr(width + 2, 2)));
}

// Compact lines (spaces off, the adapter's set-up) show no blank where the
// header ends, so the header width is read from the shape of a CAN frame
// printed with headers on: an 11-bit identifier prints as 3 digits and a
// 29-bit one as 8, always followed by whole bytes, so 11-bit lines have an
// odd digit count and 29-bit lines an even one. The identifier must fit its
// width, and the bytes after it must be one CAN frame (2 to 8 bytes) led by
// an ISO 15765-2 control byte that fits: single frame 0L with L data bytes
// present, first frame 1x filling all 8 bytes, consecutive frame 2x, flow
// control 30-32. A line that passes is cut into the tokens it would have had
// with spaces on ("7E8 06 41 00 BE 3F A8 13"); any other all-hex line with an
// even digit count is cut into bytes without header ("41 00 BE 3F A8 13").
// Either way it then frames exactly as its spaced twin does. Headerless
// answers begin with a response code of 40 or more, and the other buses'
// lines ("486B10410C1AF8xx") with a priority or format byte of 40 or more;
// neither can start a 29-bit identifier, so they are not mistaken for headers.
//
// Trying header widths 3, 4 and 8 in turn, each accepted when the rest
// starts with a byte of 40 or more, gets both directions wrong:
// 18DAF11006410098180013 passes at width 4 as header 18DA (F1 looks like a
// response code), 4100BE3FA813 passes as header 4100, and the first and
// consecutive frames of every multi-frame answer (7E81014..., 7E82133...)
// never pass because their control byte is below 40.
std::optional<Tokens> compact_line_tokens(std::string_view line) {
    if (!text::is_all_hex(line)) return std::nullopt;
    std::size_t width = line.size() % 2 == 1 ? CAN11_HEADER_DIGITS : CAN29_HEADER_DIGITS;
    if (!has_header_shape(line, width)) {
        if (line.size() % 2 == 1) return std::nullopt;
        width = 0;
    }
    Tokens tokens;
    tokens.reserve(line.size() / 2 + 1);
    if (width > 0) tokens.push_back(line.substr(0, width));
    for (std::size_t i = width; i < line.size(); i += 2) tokens.push_back(line.substr(i, 2));
    return tokens;
}

std::optional<EcuFrame> frame_line(std::string_view line, ControlBytes control) {
    Tokens tokens = text::split_whitespace(line);
    if (tokens.size() == 1) {
        if (auto compact = compact_line_tokens(line)) return frame_tokens(*compact, control);
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (text::iequals(tokens[i], "iso15765"))
            return frame_iso15765_tokens(std::span(tokens).subspan(i + 1), control);
    }
    return frame_tokens(tokens, control);
}

constexpr std::string_view TRANSIENT_FAULT_WORDS[] = {
    "CAN ERROR", "BUS ERROR", "BUS BUSY", "BUFFER FULL", "DATA ERROR", "FB ERROR", "STOPPED",
};
// Marks an ELM327 puts after the bytes of a frame it received damaged.
constexpr std::string_view CORRUPT_MARKS[] = {"<DATA ERROR", "<RX ERROR"};

bool has_corrupt_mark(std::string_view line) {
    return std::ranges::any_of(CORRUPT_MARKS,
                               [&](std::string_view mark) { return text::icontains(line, mark); });
}

bool is_dropped_line(std::string_view line, std::string_view command) {
    return line.empty() || line == ">" || text::iequals(line, command) ||
           text::istarts_with(line, "SEARCHING");
}

}  // namespace

bool is_transient_fault_line(std::string_view line) {
    return has_corrupt_mark(line) ||
           std::ranges::any_of(TRANSIENT_FAULT_WORDS,
                               [&](std::string_view word) { return text::iequals(line, word); });
}

FrameKind address_kind(std::string_view address) {
    return address.size() == NON_CAN_ADDRESS_DIGITS ? FrameKind::non_can : FrameKind::can;
}

FrameKind EcuFrame::kind() const {
    return header ? address_kind(*header) : FrameKind::headerless;
}

AdapterResponse frame_response(std::string_view command, std::string_view answer,
                               ControlBytes control) {
    AdapterResponse response;
    std::size_t start = 0;
    while (start <= answer.size()) {
        std::size_t end = answer.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = answer.size();
        auto line = text::trim(answer.substr(start, end - start));
        start = end + 1;
        if (is_dropped_line(line, command)) continue;

        if (!response.lines.empty()) response.raw.push_back(' ');
        response.raw.append(line);
        response.lines.emplace_back(line);
        if (is_transient_fault_line(line)) {
            response.transient_fault = true;
            continue;
        }
        if (auto frame = frame_line(line, control)) {
            response.bytes.insert(response.bytes.end(), frame->payload.begin(),
                                  frame->payload.end());
            response.frames.push_back(std::move(*frame));
        }
    }
    return response;
}

}  // namespace vq
