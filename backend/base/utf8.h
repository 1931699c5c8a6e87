#pragma once
// UTF-8 as the WHATWG Encoding standard reads it: every maximal subpart of an
// invalid sequence becomes one U+FFFD, so text from the outside (request
// paths, file names, file contents) can always be handled as code points.
#include <string>
#include <string_view>

namespace vq::utf8 {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Code points of `bytes`, invalid sequences replaced.
std::u32string decode(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append(std::string& out, char32_t code_point);

// `bytes` with invalid sequences replaced by U+FFFD (valid text unchanged).
std::string repair(std::string_view bytes);

bool is_valid(std::string_view bytes);

}  // namespace vq::utf8
