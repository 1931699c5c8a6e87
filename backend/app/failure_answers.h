#pragma once
// How a failure reaches the page. The kind alone gives the HTTP status of
// the local server's answer; the text the command bridge rejects with is the
// compact error envelope (`details`, `diagnostics` for connect failures,
// `error`) when the failure carries a title, else its plain text.
#include <string>

#include "base/failure.h"
#include "base/json.h"

namespace vq {

int http_status(FailureKind kind);

// What a command fails with: the page's promise is rejected with this text.
std::string command_failure_text(const Failure& failure);

// The body of a failed HTTP request: the envelope, else {"error": text}, so
// the page always finds a message.
std::string http_failure_body(const Failure& failure);

}  // namespace vq
