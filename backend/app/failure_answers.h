#pragma once
// How a failure reaches the page, the same in both runtimes: one JSON
// object, which is the body of a failed HTTP request and what the window's
// bridge rejects a command with.
//
//   kind         the failure's kind by name ("no_session", "ecu_silent", ...),
//                the one thing the page decides on
//   error        the envelope title, else the failure's text
//   details      the failure's text, when it carries a title
//   diagnostics  what a failed connect tried
//   rawResponse  the adapter's answer that could not be read
//
// The kind alone gives the HTTP status of the local server's answer.
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/json.h"

namespace vq {

int http_status(FailureKind kind);

// The kind's name on the wire; stable, whatever the failure's text says.
std::string_view failure_kind_name(FailureKind kind);

Json failure_answer(const Failure& failure);
// failure_answer as compact text.
std::string failure_answer_text(const Failure& failure);

}  // namespace vq
