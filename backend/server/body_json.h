#pragma once
// Request bodies as JSON objects. Nesting is bounded before the parser sees
// the text: a body of a few megabytes nested millions of levels deep would
// otherwise build as many nodes and hold the server's memory.
#include <cstddef>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vq {

// Far deeper than any body the page sends (a recording save is one level).
inline constexpr std::size_t BODY_NESTING_LIMIT = 32;

// True when no array or object in `text` lies deeper than `limit` levels;
// brackets inside strings do not count. Says nothing of whether it is JSON.
bool json_nesting_within(std::string_view text, std::size_t limit);

// The body's object; a bad_request failure names what is wrong with it.
[[nodiscard]] Result<Json> parse_body_object(std::string_view body);

}  // namespace vq
