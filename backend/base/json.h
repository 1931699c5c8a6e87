#pragma once
// JSON values. nlohmann::json keeps object members in a std::map, so every
// object the backend writes lists its members in ascending byte order of the
// name, whatever order they were added in.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vq {

using Json = nlohmann::json;

// Compact text (no white space between tokens). Text that is not valid UTF-8
// is written with U+FFFD in place of the bad bytes instead of failing.
std::string to_compact_text(const Json& value);

// The member `key` of `object`; nothing when `object` is no object or lacks it.
const Json* json_member(const Json& object, std::string_view key);
// The same member when it is a string.
const std::string* json_text_member(const Json& object, std::string_view key);

// The compact text of a JSON string holding `text`, exactly as
// to_compact_text(Json(text)) writes it, without building the value first:
// large texts (a recording's contents) skip a copy and the library's
// byte-by-byte escaping.
std::string to_json_string_text(std::string_view text);
// The same text added to the end of `out`, which grows once for all of it.
void append_json_string_text(std::string& out, std::string_view text);

}  // namespace vq
