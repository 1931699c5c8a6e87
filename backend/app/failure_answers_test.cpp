/*
 * Pins down the exact JSON text and HTTP status that a Failure turns into, so a change in wording,
 * key order or status shows up as a failed comparison. Two helpers build failures with or without
 * a title; the first test walks them through a table, and the others add diagnostics, a raw answer
 * or a step's name in front. The status follows from the kind alone, while text, title and the
 * optional fields shape the body.
 */
#include "app/failure_answers.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

struct AnswerCase {
    Failure failure;
    int http_status;
    std::string answer;  // what both runtimes hand the page
};

// Leaves the title empty, so the text itself becomes "error" and the answer has no "details" key.
Failure plain(FailureKind kind, std::string text) {
    return Failure{kind, std::move(text), {}, {}};
}

// Takes the title before the text, the reverse of the order in Failure's own initialiser. With a
// title set, the title becomes "error" and the text moves to "details".
Failure titled(FailureKind kind, std::string title, std::string text) {
    return Failure{kind, std::move(text), std::move(title), {}};
}

TEST(FailureAnswers, EveryKindHasItsStatusAndItsName) {
    // The strings are compared character by character, so the keys must stand in sorted order:
    // "details", "error", "kind".
    const std::vector<AnswerCase> cases = {
        {titled(FailureKind::device, "Diagnostics read failed", "Mode 01 query failed: x"), 502,
         R"({"details":"Mode 01 query failed: x","error":"Diagnostics read failed","kind":"device"})"},
        {titled(FailureKind::no_answer, "Clear command failed", "ELM327 timeout for command 04"),
         502,
         R"({"details":"ELM327 timeout for command 04","error":"Clear command failed","kind":"no_answer"})"},
        {plain(FailureKind::link_closed, "Read failed for 0100: the adapter closed the link"), 502,
         R"({"error":"Read failed for 0100: the adapter closed the link","kind":"link_closed"})"},
        {titled(FailureKind::ecu_silent, "Live read failed", "gone"), 502,
         R"({"details":"gone","error":"Live read failed","kind":"ecu_silent"})"},
        {plain(FailureKind::no_session, "No session."), 409,
         R"({"error":"No session.","kind":"no_session"})"},
        {plain(FailureKind::bad_request, "Invalid PID"), 400,
         R"({"error":"Invalid PID","kind":"bad_request"})"},
        {titled(FailureKind::not_found, "Not found", "Unknown API path."), 404,
         R"({"details":"Unknown API path.","error":"Not found","kind":"not_found"})"},
        {plain(FailureKind::denied, "Could not read recording: Permission denied"), 403,
         R"({"error":"Could not read recording: Permission denied","kind":"denied"})"},
        {plain(FailureKind::storage, "Could not save CSV: No space left on device"), 500,
         R"({"error":"Could not save CSV: No space left on device","kind":"storage"})"},
        {titled(FailureKind::vin_decoder, "Vehicle lookup unavailable", "Not here."), 501,
         R"({"details":"Not here.","error":"Vehicle lookup unavailable","kind":"vin_decoder"})"},
        {plain(FailureKind::panic, "Backend panic in api_get: boom"), 500,
         R"({"error":"Backend panic in api_get: boom","kind":"panic"})"},
        {plain(FailureKind::task_failed, "Backend task failed: cancelled"), 500,
         R"({"error":"Backend task failed: cancelled","kind":"task_failed"})"},
        {plain(FailureKind::system, "cannot make a wake event: x"), 500,
         R"({"error":"cannot make a wake event: x","kind":"system"})"},
        // A text that looks like an envelope is still only text.
        {plain(FailureKind::bad_request, R"({"error":"x"})"), 400,
         R"({"error":"{\"error\":\"x\"}","kind":"bad_request"})"},
    };
    for (const auto& c : cases) {
        // Names the row by its expected answer, since a failed status check would not say which
        // row it came from.
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(http_status(c.failure.kind), c.http_status);
        EXPECT_EQ(failure_answer_text(c.failure), c.answer);
    }
}

TEST(FailureAnswers, ConnectDiagnosticsAndTheRawAnswerTravelAsFields) {
    Failure failure = titled(FailureKind::device, "ELM327 connection failed", "COM4/auto@38400: x");
    // appVersion is not among these initialisers and yet stands in the expected text, so that text
    // must follow whenever the value changes.
    failure.diagnostics =
        ConnectDiagnostics{"serial", {"COM4"}, {"auto"}, {"38400"}, {"COM4/auto@38400: x"}};
    EXPECT_EQ(failure_answer_text(failure),
              R"({"details":"COM4/auto@38400: x","diagnostics":{"appVersion":"0.1.72",)"
              R"("attempts":["COM4/auto@38400: x"],"baudCandidates":["38400"],)"
              R"("portCandidates":["COM4"],"protocolCandidates":["auto"],"transport":"serial"},)"
              R"("error":"ELM327 connection failed","kind":"device"})");

    Failure unread = plain(FailureKind::device, "no header. Raw response: 41 42 36 B0");
    unread.raw_response = "41 42 36 B0";
    // titled() moves the sentence to "details" but keeps the kind and raw_response, so the bytes
    // appear twice: inside the sentence and as "rawResponse".
    EXPECT_EQ(failure_answer_text(unread.titled("Live read failed")),
              R"({"details":"no header. Raw response: 41 42 36 B0","error":"Live read failed",)"
              R"("kind":"device","rawResponse":"41 42 36 B0"})");
}

TEST(FailureAnswers, AStepInFrontKeepsTheKind) {
    const Failure cause = plain(FailureKind::no_answer, "ELM327 timeout for command 0100");
    // Keeping the kind matters because the status hangs on it: no_answer still gives 502 after the
    // step is named.
    const Failure read = cause.prefixed("Mode 01 monitor-status query failed: ");
    EXPECT_EQ(read.kind, FailureKind::no_answer);
    EXPECT_EQ(read.text, "Mode 01 monitor-status query failed: ELM327 timeout for command 0100");
}

}  // namespace
}  // namespace vq
