// Adapter answers into lines and frames. Input: the command on the first
// line, the adapter's answer after it (line breaks kept, "\r" included).
// Every answer is framed both as an ELM327 prints it (control bytes may lead)
// and as the CAN bridge rebuilds it (control bytes removed). Lines with
// blanks are also framed by a second, independent reading of the documented
// rules, and both readings must agree.
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "framing_invariants.h"
#include "fuzz_check.h"

namespace vq::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Tokens = std::vector<std::string_view>;

constexpr std::uint8_t FIRST_RESPONSE_CODE = 0x40;

std::vector<std::string> reference_lines(std::string_view command, std::string_view answer) {
    std::string text(answer);
    for (char& c : text)
        if (c == '\r') c = '\n';
    std::vector<std::string> kept;
    for (auto piece : text::split(text, '\n')) {
        const auto line = text::trim(piece);
        if (line.empty() || line == ">" || text::iequals(line, command) ||
            text::istarts_with(line, "SEARCHING"))
            continue;
        kept.emplace_back(line);
    }
    return kept;
}

// The single-frame length byte goes when a response code follows it, and so
// do the padding bytes after the length it announces.
Bytes length_rule(Bytes b) {
    if (b.size() > 1 && b.size() - 1 >= b[0] && b[1] >= FIRST_RESPONSE_CODE) {
        const std::size_t length = b[0];
        b.erase(b.begin());
        if (length > 0) b.resize(length);
    }
    return b;
}

std::uint8_t sum_of(const Bytes& b, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += b[i];
    return std::uint8_t(sum);
}

// SAE J1850 CRC-8, bit by bit: x^8 + x^4 + x^3 + x^2 + 1, start FF, inverted.
std::uint8_t crc_of(const Bytes& b, std::size_t count) {
    unsigned crc = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = ((crc >> 7) ^ (b[i] >> bit)) & 1;
            crc = (crc << 1) & 0xFF;
            if (top) crc ^= 0x1D;
        }
    }
    return std::uint8_t(crc ^ 0xFF);
}

// ISO 9141-2, ISO 14230-4 and J1850 lines: priority, target 6B or F1, source,
// a response code and more data, the sum or CRC of it all. Nothing: not such
// a line. An empty frame: such a line with a wrong check byte.
std::optional<std::optional<EcuFrame>> non_can_rule(const Bytes& b) {
    if (b.size() < 5 || (b[1] != 0x6B && b[1] != 0xF1) || b[3] < FIRST_RESPONSE_CODE)
        return std::nullopt;
    const std::size_t n = b.size() - 1;
    if (b[n] != sum_of(b, n) && b[n] != crc_of(b, n)) return std::optional<EcuFrame>();
    return EcuFrame{Bytes(b.begin() + 3, b.begin() + long(n)), text::hex_number(b[2], 2)};
}

bool is_valid_answer(const Bytes& b) {
    return b.size() >= 2 && b[0] >= FIRST_RESPONSE_CODE;
}

// A hexadecimal number up to FF, of any number of digits.
std::optional<std::uint8_t> small_number(std::string_view token) {
    if (!text::is_all_hex(token)) return std::nullopt;
    unsigned value = 0;
    for (char c : token) {
        value = value * 16 + unsigned(*text::hex_value(c));
        if (value > 0xFF) return std::nullopt;
    }
    return std::uint8_t(value);
}

std::optional<EcuFrame> token_rule(const Tokens& tokens) {
    EcuFrame frame;
    std::size_t first = 0;
    if (tokens.size() >= 2) {
        const auto width = tokens[0].size();
        if ((width == 3 || width == 4 || width == 8) && text::is_all_hex(tokens[0])) {
            frame.header = text::to_upper(tokens[0]);
            first = 1;
        }
    }
    Bytes bytes;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        auto byte = text::parse_hex_byte(tokens[i]);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    if (bytes.empty()) return std::nullopt;
    if (!frame.header) {
        if (auto non_can = non_can_rule(bytes)) return *non_can;
    }
    frame.payload = length_rule(std::move(bytes));
    return frame;
}

std::optional<EcuFrame> iso15765_rule(const Tokens& after) {
    if (after.size() <= 5) return token_rule(after);
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        auto byte = small_number(after[i]);
        if (!byte) return token_rule(after);
        id = id << 8 | *byte;
    }
    const bool extended = id >= 0x800;
    if (extended && (id >> 24) > 0x1F) return token_rule(after);
    Bytes data;
    for (std::size_t i = 4; i < after.size(); ++i) {
        auto byte = small_number(after[i]);
        if (!byte) return std::nullopt;
        data.push_back(*byte);
    }
    data = length_rule(std::move(data));
    if (!is_valid_answer(data)) return token_rule(after);
    return EcuFrame{std::move(data), text::hex_number(id, extended ? 8 : 3)};
}

// A line with blanks inside: the iso15765 rule, else the token rule.
std::optional<EcuFrame> reference_frame(const Tokens& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (text::iequals(tokens[i], "iso15765"))
            return iso15765_rule(Tokens(tokens.begin() + long(i) + 1, tokens.end()));
    return token_rule(tokens);
}

void check_against_reference(std::string_view command, std::string_view answer,
                             const AdapterResponse& response) {
    check(response.lines == reference_lines(command, answer), "lines are cleaned as documented",
          answer);
    for (const auto& line : response.lines) {
        const Tokens tokens = text::split_whitespace(line);
        // A line without blanks is read by the shape of a CAN frame, which
        // the rules leave to the implementation.
        if (tokens.size() < 2) continue;
        const auto expected = reference_frame(tokens);
        const AdapterResponse framed = frame_response(command, line, ControlBytes::may_lead);
        const bool same = expected ? framed.frames.size() == 1 && framed.frames[0] == *expected &&
                                         framed.bytes == expected->payload
                                   : framed.frames.empty() && framed.bytes.empty();
        check(same, "a line with blanks frames as documented", line);
    }
}

}  // namespace
}  // namespace vq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vq::fuzz;
    const auto [command, answer] = split_first_line(as_text(data, size));
    const auto response = frame_and_check(command, answer, vq::ControlBytes::may_lead);
    check_against_reference(command, answer, response);
    frame_and_check(command, answer, vq::ControlBytes::removed);
    return 0;
}
