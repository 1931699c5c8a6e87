#include "app/failure_answers.h"

#include <array>

#include "base/envelope.h"
#include "base/panic.h"

namespace vq {
namespace {

struct KindAnswer {
    FailureKind kind;
    int http_status;
};

constexpr std::array<KindAnswer, 11> KIND_ANSWERS{{
    {FailureKind::device, 502},
    {FailureKind::no_answer, 502},
    {FailureKind::ecu_silent, 502},
    {FailureKind::no_session, 409},
    {FailureKind::bad_request, 400},
    {FailureKind::not_found, 404},
    {FailureKind::denied, 403},
    {FailureKind::storage, 500},
    {FailureKind::vin_decoder, 501},
    {FailureKind::panic, 500},
    {FailureKind::task_failed, 500},
}};

}  // namespace

int http_status(FailureKind kind) {
    for (const auto& row : KIND_ANSWERS)
        if (row.kind == kind) return row.http_status;
    panic("a failure kind without an HTTP status");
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
