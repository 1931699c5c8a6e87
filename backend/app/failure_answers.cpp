/*
 * Turns a Failure into what the page and the HTTP layer need: a status code, a stable name and a
 * JSON object. Two switches map the kind, and failure_answer combines the name with whatever texts
 * and extras the failure carries. The functions keep no state and can be called in any order.
 */
#include "app/failure_answers.h"

#include "base/envelope.h"
#include "base/panic.h"

namespace vq {

// One row per kind; with no default, a kind added without its status does
// not compile.
int http_status(FailureKind kind) {
    // clang-format off
    switch (kind) {
        // Trouble on the far side, in the adapter, the link or the ECU, answers 502, which keeps
        // it apart from the program's own errors at 500.
        case FailureKind::device:      return 502;
        case FailureKind::no_answer:   return 502;
        case FailureKind::link_closed: return 502;
        case FailureKind::ecu_silent:  return 502;
        // 409 means the request clashes with the present state; busy shares it, so only the kind
        // tells the two apart.
        case FailureKind::no_session:  return 409;
        case FailureKind::bad_request: return 400;
        case FailureKind::not_found:   return 404;
        case FailureKind::denied:      return 403;
        case FailureKind::storage:     return 500;
        case FailureKind::vin_decoder: return 501;
        case FailureKind::panic:       return 500;
        case FailureKind::task_failed: return 500;
        case FailureKind::system:      return 500;
        case FailureKind::busy:        return 409;
    }
    // clang-format on
    panic("a failure kind outside the enumeration");
}

// The names are written out by hand, so renaming an enumerator leaves the wire unchanged. A new
// kind needs a row here as well as in http_status.
std::string_view failure_kind_name(FailureKind kind) {
    // clang-format off
    switch (kind) {
        case FailureKind::device:      return "device";
        case FailureKind::no_answer:   return "no_answer";
        case FailureKind::link_closed: return "link_closed";
        case FailureKind::ecu_silent:  return "ecu_silent";
        case FailureKind::no_session:  return "no_session";
        case FailureKind::bad_request: return "bad_request";
        case FailureKind::not_found:   return "not_found";
        case FailureKind::denied:      return "denied";
        case FailureKind::storage:     return "storage";
        case FailureKind::vin_decoder: return "vin_decoder";
        case FailureKind::panic:       return "panic";
        case FailureKind::task_failed: return "task_failed";
        case FailureKind::system:      return "system";
        case FailureKind::busy:        return "busy";
    }
    // clang-format on
    panic("a failure kind outside the enumeration");
}

Json failure_answer(const Failure& failure) {
    Json answer{{"kind", failure_kind_name(failure.kind)}};
    // The text moves depending on the title. With title "A" and text "b" the answer has error "A"
    // and details "b"; without a title, error is "b" and details is absent.
    if (failure.title.empty()) {
        answer["error"] = failure.text;
    } else {
        answer["error"] = failure.title;
        answer["details"] = failure.text;
    }
    // Diagnostics and the raw response are left out when there are none, so a reader must test for
    // the key and not expect null or empty text.
    if (failure.diagnostics) answer["diagnostics"] = diagnostics_json(*failure.diagnostics);
    if (!failure.raw_response.empty()) answer["rawResponse"] = failure.raw_response;
    return answer;
}

std::string failure_answer_text(const Failure& failure) {
    return to_compact_text(failure_answer(failure));
}

}  // namespace vq
