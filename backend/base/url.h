#pragma once
// The part of the WHATWG URL standard that request routing needs: a request
// path is parsed as "http://localhost" followed by the path, exactly as a
// browser would parse that URL.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vq {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct ParsedUrl {
    std::string host;   // serialised host ("localhost" unless the path moved the authority)
    std::string port;   // empty when absent or the scheme's default
    std::string path;   // path component: dot segments resolved, percent-escapes kept
    std::string query;  // without the "?"; empty when absent
    bool has_query = false;
};

// Parses "http://localhost" + `path`. On failure the text says why (it is
// shown after "Invalid API path: ").
[[nodiscard]] Result<ParsedUrl> parse_localhost_url(std::string_view path);

// application/x-www-form-urlencoded parsing: pairs split at "&", name and
// value at the first "=", "+" read as a space, percent-escapes decoded, bytes
// that are not UTF-8 replaced by U+FFFD. Pairs keep their order.
QueryPairs parse_form_urlencoded(std::string_view query);

// The value of the first pair named `name`, or nothing.
const std::string* first_query_value(const QueryPairs& pairs, std::string_view name);

}  // namespace vq
