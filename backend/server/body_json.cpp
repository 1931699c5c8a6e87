/*
 * Turns a request body into a JSON object in two passes: a cheap scan of the brackets, then the
 * real parse.
 */
#include "server/body_json.h"

namespace vq {

bool json_nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth test above keeps a stray closer from wrapping the unsigned count below
            // zero.
            --depth;
        }
    }
    return true;
}

Result<Json> parse_body_object(std::string_view body) {
    if (!json_nesting_within(body, BODY_NESTING_LIMIT))
        return fail(FailureKind::bad_request, "The request body is nested more than " +
                                                  std::to_string(BODY_NESTING_LIMIT) +
                                                  " levels deep");
    // With exceptions off (the false), malformed text comes back as a discarded value instead of
    // throwing.
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return fail(FailureKind::bad_request, "The request body is not a JSON object");
    return parsed;
}

}  // namespace vq
