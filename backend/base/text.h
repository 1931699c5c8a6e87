#pragma once
// Small ASCII text helpers shared by the whole backend. Everything here works
// on bytes: only the ASCII letters change case, other bytes pass unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::text {

std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool icontains(std::string_view haystack, std::string_view needle);
bool istarts_with(std::string_view s, std::string_view prefix);

bool is_space(char c);
bool is_hex_digit(char c);
bool is_all_hex(std::string_view s);  // false for the empty text
std::string_view trim(std::string_view s);

// Splits at runs of white space; no empty tokens.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Splits at every `separator`; empty pieces are kept.
std::vector<std::string_view> split(std::string_view s, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Upper-case hexadecimal, two digits per byte, nothing between them.
std::string hex_bytes(const std::vector<std::uint8_t>& bytes);
// Upper-case hexadecimal, two digits per byte, one blank between bytes.
std::string hex_bytes_spaced(const std::vector<std::uint8_t>& bytes);
// `value` as upper-case hexadecimal, left-padded with zeros to `width` digits.
std::string hex_number(std::uint64_t value, int width);
std::optional<int> hex_value(char c);
// Parses two hex digits; nothing when either is not a hex digit.
std::optional<std::uint8_t> parse_hex_byte(std::string_view two_digits);

// Unsigned 32-bit decimal with an optional leading "+"; nothing when empty,
// not a number or too large.
std::optional<std::uint32_t> parse_u32(std::string_view s);

}  // namespace vq::text
