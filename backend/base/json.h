#pragma once
// JSON values. nlohmann::json keeps object members in a std::map, so every
// object the backend writes lists its members in ascending byte order of the
// name, whatever order they were added in.
#include <nlohmann/json.hpp>
#include <string>

namespace vq {

using Json = nlohmann::json;

// Compact text (no white space between tokens). Text that is not valid UTF-8
// is written with U+FFFD in place of the bad bytes instead of failing.
std::string to_compact_text(const Json& value);

}  // namespace vq
