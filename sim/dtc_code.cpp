/*
 * Packs a trouble code's text into 16 bits and unpacks it again: letter in bits 15-14, first digit
 * in 13-12, three hex digits below.
 */
#include "sim/dtc_code.h"

#include "base/text.h"

namespace vq::sim {

namespace {
constexpr std::string_view LETTERS = "PCBU";
}

std::optional<std::uint16_t> parse_dtc(std::string_view text) {
    if (text.size() != 5) return std::nullopt;
    // Clearing bit 0x20 folds a lower-case letter to upper case.
    const auto letter = LETTERS.find(char(text[0] & ~0x20));
    if (letter == std::string_view::npos) return std::nullopt;
    if (text[1] < '0' || text[1] > '3') return std::nullopt;
    std::uint16_t code = std::uint16_t((letter << 14) | ((text[1] - '0') << 12));
    for (std::size_t i = 2; i < 5; ++i) {
        const auto digit = text::hex_value(text[i]);
        if (!digit) return std::nullopt;
        // "B1234" starts as 0x9000, then gains 0x200, 0x30 and 0x4: 0x9234.
        code = std::uint16_t(code | (*digit << (4 * (4 - i))));
    }
    return code;
}

std::string dtc_text(std::uint16_t code) {
    std::string out;
    out += LETTERS[code >> 14];
    out += char('0' + ((code >> 12) & 0x3));
    out += text::hex_number(code & 0x0FFF, 3);
    return out;
}

}  // namespace vq::sim
