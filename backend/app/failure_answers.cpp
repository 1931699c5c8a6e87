#include "app/failure_answers.h"

#include "base/envelope.h"
#include "base/panic.h"

namespace vq {

// One row per kind; with no default, a kind added without its status does
// not compile.
int http_status(FailureKind kind) {
    // clang-format off
    switch (kind) {
        case FailureKind::device:      return 502;
        case FailureKind::no_answer:   return 502;
        case FailureKind::ecu_silent:  return 502;
        case FailureKind::no_session:  return 409;
        case FailureKind::bad_request: return 400;
        case FailureKind::not_found:   return 404;
        case FailureKind::denied:      return 403;
        case FailureKind::storage:     return 500;
        case FailureKind::vin_decoder: return 501;
        case FailureKind::panic:       return 500;
        case FailureKind::task_failed: return 500;
        case FailureKind::busy:        return 409;
    }
    // clang-format on
    panic("a failure kind outside the enumeration");
}

std::string command_failure_text(const Failure& failure) {
    if (failure.title.empty()) return failure.text;
    return envelope(failure);
}

std::string http_failure_body(const Failure& failure) {
    if (failure.title.empty()) return to_compact_text(Json{{"error", failure.text}});
    return command_failure_text(failure);
}

}  // namespace vq
