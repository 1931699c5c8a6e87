#pragma once
// The HTTP answers the local server writes itself: the status line, the
// headers, then the body.
#include <string>
#include <string_view>

#include "server/request_head.h"

namespace vq {

inline constexpr std::string_view JSON_CONTENT_TYPE = "application/json; charset=utf-8";

// "Not Found" for 404; "Error" for a status this server never sends.
std::string_view reason_phrase(int status);

// True when the client wants the connection closed after this answer:
// "Connection: close", or HTTP/1.0 without "Connection: keep-alive".
bool client_closes(const RequestHead& head);

// The status line and headers of an /api/ answer with a JSON body of
// `body_length` bytes. No cache stores it (it describes a car at one
// moment), and no client guesses its type. `keep_alive` is the value of
// the Keep-Alive header; empty when the connection closes after this answer.
std::string api_answer_head(int status, std::size_t body_length, std::string_view keep_alive);

// The status line and headers of one of the page's files. An HTML document
// carries `security_policy` (when not empty); no client guesses a type.
std::string page_answer_head(int status, std::string_view content_type, std::size_t body_length,
                             std::string_view keep_alive, std::string_view security_policy);

}  // namespace vq
