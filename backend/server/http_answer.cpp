/*
 * Writes the text of an HTTP answer up to and including the blank line before the body, and
 * decides whether a client's request ends its connection. The API and page builders differ only in
 * the extra header lines they pass to one shared function, which adds the rest. Nothing here sends
 * or keeps state; callers append or send the body themselves, and it must be as long as the length
 * they passed.
 */
#include "server/http_answer.h"

#include "base/text.h"

namespace vq {
namespace {

// True when the comma-separated Connection field names `option`.
bool has_connection_option(const RequestHead& head, std::string_view option) {
    const auto field = head.field("Connection");
    if (!field) return false;
    for (std::string_view rest = *field; !rest.empty();) {
        // For "keep-alive, Close" the first round compares "keep-alive" and the second compares "
        // Close" after trimming, so "close" matches whatever its case.
        const std::size_t comma = rest.find(',');
        if (text::iequals(text::trim(rest.substr(0, comma)), option)) return true;
        // Without this break, npos + 1 wraps to 0, nothing is removed and the loop never ends.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// The status line, `fields` (whole lines), then the fields every answer has.
std::string answer_head(int status, std::string_view fields, std::string_view content_type,
                        std::size_t body_length, std::string_view keep_alive) {
    std::string head;
    head.reserve(256 + fields.size());
    head.append("HTTP/1.1 ").append(std::to_string(status)).append(" ");
    head.append(reason_phrase(status)).append("\r\n").append(fields);
    // HTTP/1.1 connections persist by default, so only closing needs a Connection line.
    if (keep_alive.empty()) head.append("Connection: close\r\n");
    head.append("Content-Length: ").append(std::to_string(body_length));
    head.append("\r\nContent-Type: ").append(content_type).append("\r\n");
    if (!keep_alive.empty()) head.append("Keep-Alive: ").append(keep_alive).append("\r\n");
    // The second line break ends the headers, so a new field must go in before it.
    head.append("X-Content-Type-Options: nosniff\r\n\r\n");
    return head;
}

}  // namespace

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

bool client_closes(const RequestHead& head) {
    // The version sets the default: HTTP/1.0 closes unless asked to stay, while any other version
    // stays open unless asked to close.
    if (head.version == "HTTP/1.0") return !has_connection_option(head, "keep-alive");
    return has_connection_option(head, "close");
}

std::string api_answer_head(int status, std::size_t body_length, std::string_view keep_alive) {
    return answer_head(status, "Cache-Control: no-store\r\n", JSON_CONTENT_TYPE, body_length,
                       keep_alive);
}

std::string page_answer_head(int status, std::string_view content_type, std::size_t body_length,
                             std::string_view keep_alive, std::string_view security_policy) {
    std::string fields;
    // A prefix test, so "text/html; charset=utf-8" also gets the policy.
    if (!security_policy.empty() && content_type.starts_with("text/html"))
        fields.append("Content-Security-Policy: ").append(security_policy).append("\r\n");
    return answer_head(status, fields, content_type, body_length, keep_alive);
}

}  // namespace vq
