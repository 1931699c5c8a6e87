#pragma once
// What every fuzz target needs: a way to stop on a broken invariant so that
// libFuzzer keeps the input, and the small input splitting shared by the
// targets. Inputs are plain text with line breaks between their parts, so
// the seed files stay readable and can be written by hand.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vq::fuzz {

// Aborts with the broken rule; libFuzzer reports the abort as a crash and
// writes the input out as an artifact.
[[noreturn]] inline void broken(const char* rule, std::string_view detail) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n  detail: %.*s\n", rule, int(detail.size()),
                 detail.data());
    std::abort();
}

inline void check(bool holds, const char* rule, std::string_view detail = {}) {
    if (!holds) broken(rule, detail);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text up to the first line feed, and everything after it (empty when
// there is no line feed).
inline std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
    const auto cut = text.find('\n');
    if (cut == std::string_view::npos) return {text, {}};
    return {text.substr(0, cut), text.substr(cut + 1)};
}

// Every two hexadecimal digits of a line as one byte, other characters
// skipped and an odd last digit dropped: how an answer's data reads.
inline std::vector<std::uint8_t> digit_pairs(std::string_view line) {
    std::string digits;
    for (char c : line)
        if (text::is_hex_digit(c)) digits.push_back(c);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(*text::parse_hex_byte(digits.substr(i, 2)));
    return out;
}

}  // namespace vq::fuzz
