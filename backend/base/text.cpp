/*
 * Converts, compares, splits and joins text byte by byte, independent of the locale, and turns
 * numbers into hexadecimal and back. The case-blind tests fold only A to Z, so non-ASCII letters
 * match only when their bytes are equal. trim and both splits return views into the caller's text,
 * which must outlive them; the other text results are new strings.
 */
#include "base/text.h"

#include <charconv>

namespace vq::text {

std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool icontains(std::string_view haystack, std::string_view needle) {
    // An empty needle is found in every haystack, the empty one included.
    return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_all_hex(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_hex_digit(c)) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_space(s[i])) ++i;
        // Trailing white space leaves start at the end of s with no token after it; this test
        // drops that empty piece.
        if (i > start) tokens.push_back(s.substr(start, i - start));
    }
    return tokens;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // A separator at the end still yields a last piece: "a,,b," gives "a", "", "b" and "", and an
    // empty s gives one empty piece.
    for (;;) {
        std::size_t at = s.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

namespace {
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(HEX_DIGITS[b >> 4]);
        out.push_back(HEX_DIGITS[b & 0x0F]);
    }
    return out;
}

std::string hex_bytes_spaced(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        out.push_back(HEX_DIGITS[bytes[i] >> 4]);
        out.push_back(HEX_DIGITS[bytes[i] & 0x0F]);
    }
    return out;
}

std::string hex_number(std::uint64_t value, int width) {
    std::string digits;
    // Runs at least once so that zero gives "0". With 0x10C and width 4 the digits grow from the
    // right as C, 0C, 10C and are then padded to 010C; a value longer than width is not cut.
    do {
        digits.insert(digits.begin(), HEX_DIGITS[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    if (int(digits.size()) < width) digits.insert(0, std::size_t(width) - digits.size(), '0');
    return digits;
}

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<std::uint8_t> parse_hex_byte(std::string_view two_digits) {
    if (two_digits.size() != 2) return std::nullopt;
    auto hi = hex_value(two_digits[0]), lo = hex_value(two_digits[1]);
    if (!hi || !lo) return std::nullopt;
    // Two digits reach at most 15 * 16 + 15 = 255, so the sum fits the byte; "1F" gives 1 * 16 +
    // 15 = 31.
    return std::uint8_t(*hi * 16 + *lo);
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    // from_chars takes no plus sign, so one is dropped here; "+" alone is then empty, and "++5" or
    // "-5" fails the digit test.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // With only digits left, the failure still possible is overflow: 4294967295 parses, 4294967296
    // gives nothing.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace vq::text
