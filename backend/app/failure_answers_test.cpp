#include "app/failure_answers.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

struct AnswerCase {
    Failure failure;
    int http_status;
    std::string command_text;
    std::string http_body;
};

Failure plain(FailureKind kind, std::string text) {
    return Failure{kind, std::move(text), {}, {}};
}

Failure titled(FailureKind kind, std::string title, std::string text) {
    return Failure{kind, std::move(text), std::move(title), {}};
}

TEST(FailureAnswers, KindGivesTheStatusTitleGivesTheEnvelope) {
    const std::string no_session = "No active ELM327 session. Connect first.";
    const std::vector<AnswerCase> cases = {
        {titled(FailureKind::device, "Diagnostics read failed", "Mode 01 query failed: x"), 502,
         R"({"details":"Mode 01 query failed: x","error":"Diagnostics read failed"})", ""},
        {titled(FailureKind::no_answer, "Clear command failed", "ELM327 timeout for command 04"),
         502, R"({"details":"ELM327 timeout for command 04","error":"Clear command failed"})", ""},
        {plain(FailureKind::link_closed, "Read failed for 0100: the adapter closed the link"),
         502, "Read failed for 0100: the adapter closed the link",
         R"({"error":"Read failed for 0100: the adapter closed the link"})"},
        {titled(FailureKind::ecu_silent, "Live read failed", "ECU_RESPONSE_TIMEOUT: gone"), 502,
         R"({"details":"ECU_RESPONSE_TIMEOUT: gone","error":"Live read failed"})", ""},
        // Without a session every route answers alike, plain or under its title.
        {plain(FailureKind::no_session, no_session), 409, no_session,
         R"({"error":"No active ELM327 session. Connect first."})"},
        {titled(FailureKind::no_session, "Raw scan failed", no_session), 409,
         R"({"details":"No active ELM327 session. Connect first.","error":"Raw scan failed"})", ""},
        {plain(FailureKind::bad_request, "Invalid API path: invalid port"), 400,
         "Invalid API path: invalid port", R"({"error":"Invalid API path: invalid port"})"},
        {titled(FailureKind::not_found, "Not found", "Unknown API path."), 404,
         R"({"details":"Unknown API path.","error":"Not found"})", ""},
        {plain(FailureKind::not_found, "Could not read recording: No such file or directory"), 404,
         "Could not read recording: No such file or directory",
         R"({"error":"Could not read recording: No such file or directory"})"},
        {plain(FailureKind::denied, "Could not read recording: Permission denied"), 403,
         "Could not read recording: Permission denied",
         R"({"error":"Could not read recording: Permission denied"})"},
        {plain(FailureKind::storage, "Could not save CSV: No space left on device"), 500,
         "Could not save CSV: No space left on device",
         R"({"error":"Could not save CSV: No space left on device"})"},
        {titled(FailureKind::vin_decoder, "Vehicle lookup unavailable", "Not here."), 501,
         R"({"details":"Not here.","error":"Vehicle lookup unavailable"})", ""},
        {plain(FailureKind::panic, "Backend panic in api_get: boom"), 500,
         "Backend panic in api_get: boom", R"({"error":"Backend panic in api_get: boom"})"},
        {plain(FailureKind::task_failed, "Backend task failed: cancelled"), 500,
         "Backend task failed: cancelled", R"({"error":"Backend task failed: cancelled"})"},
        // A text that looks like an envelope is still only text.
        {plain(FailureKind::bad_request, R"({"error":"x"})"), 400, R"({"error":"x"})",
         R"({"error":"{\"error\":\"x\"}"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_text);
        EXPECT_EQ(http_status(c.failure.kind), c.http_status);
        EXPECT_EQ(command_failure_text(c.failure), c.command_text);
        // An envelope goes out as the command's text; a plain text inside {"error": ...}.
        EXPECT_EQ(http_failure_body(c.failure), c.http_body.empty() ? c.command_text : c.http_body);
    }
}

TEST(FailureAnswers, ConnectFailuresCarryTheirDiagnosticsInTheEnvelope) {
    Failure failure = titled(FailureKind::device, "ELM327 connection failed", "COM4/auto@38400: x");
    failure.diagnostics =
        ConnectDiagnostics{"serial", {"COM4"}, {"auto"}, {"38400"}, {"COM4/auto@38400: x"}};
    EXPECT_EQ(http_status(failure.kind), 502);
    EXPECT_EQ(command_failure_text(failure),
              R"({"details":"COM4/auto@38400: x","diagnostics":{"appVersion":"0.1.72",)"
              R"("attempts":["COM4/auto@38400: x"],"baudCandidates":["38400"],)"
              R"("portCandidates":["COM4"],"protocolCandidates":["auto"],"transport":"serial"},)"
              R"("error":"ELM327 connection failed"})");
    EXPECT_EQ(http_failure_body(failure), command_failure_text(failure));
}

TEST(FailureAnswers, AStepInFrontKeepsTheKind) {
    const Failure cause = plain(FailureKind::no_answer, "ELM327 timeout for command 0100");
    const Failure read = cause.prefixed("Mode 01 monitor-status query failed: ");
    EXPECT_EQ(read.kind, FailureKind::no_answer);
    EXPECT_EQ(read.text, "Mode 01 monitor-status query failed: ELM327 timeout for command 0100");
}

}  // namespace
}  // namespace vq
