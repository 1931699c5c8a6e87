/*
 * Drives the router with handlers that record their calls, so tests can see which handler was
 * reached, or that none was, besides the answer. FakeHandlers::make builds the ApiHandlers, a
 * BackendState gets a default-built session if the case needs one, and route_get or route_post
 * runs the request from its text. A table covers dispatch, the session check and failure titles;
 * the separate tests cover logging, bus activity and which failures end the session. No device is
 * involved, because the vehicle handlers ignore the session they are given.
 */
#include "app/api_router.h"

#include <gtest/gtest.h>

#include "app/failure_answers.h"
#include "base/log.h"
#include "session/session_texts.h"

namespace vq {
namespace {

// Handlers that write down how they were reached and answer what the test says.
struct FakeHandlers {
    std::vector<std::string> calls;
    std::optional<Failure> live_failure;  // none: live succeeds
    std::optional<Failure> mode_failure;
    std::optional<Failure> raw_failure;

    // The lambdas hold this, so the FakeHandlers object must stay in place as long as the
    // ApiHandlers are used. The failure fields are read when a handler runs, not when make is
    // called.
    ApiHandlers make() {
        ApiHandlers h;
        h.session = [this](BackendState&, const QueryPairs& query) -> Result<Json> {
            std::string call = "session";
            // Pairs are written in query order with repeats kept, already decoded: port=+COM7+
            // arrives as a value with a space on either side of COM7.
            for (const auto& [name, value] : query) call += " " + name + "=" + value;
            calls.push_back(call);
            return Json{{"connected", true}};
        };
        h.serial_ports = [this]() -> Result<Json> {
            calls.push_back("serial_ports");
            return Json{{"ports", Json::array()}};
        };
        h.adapters = [this] {
            calls.push_back("adapters");
            return Json{{"adapters", Json::array()}};
        };
        h.live = [this](VehicleSession&) -> Result<Json> {
            calls.push_back("live");
            if (live_failure) return fail(*live_failure);
            return Json{{"pids", Json::array()}};
        };
        h.live_next = [this](VehicleSession&, const std::string& ecu,
                             const std::string& pids) -> Result<Json> {
            calls.push_back("live_next ecu=" + ecu + " pids=" + pids);
            return Json::object();
        };
        h.diagnostics = [this](VehicleSession&) -> Result<Json> {
            calls.push_back("diagnostics");
            return fail(FailureKind::device, "Mode 01 monitor-status query failed: x");
        };
        h.raw_scan = [this](VehicleSession&) -> Result<Json> {
            calls.push_back("raw_scan");
            if (raw_failure) return fail(*raw_failure);
            return Json::object();
        };
        h.mode_page = [this](VehicleSession&, std::string_view code) -> Result<Json> {
            calls.push_back("mode " + std::string(code));
            if (mode_failure) return fail(*mode_failure);
            return Json{{"mode", code}};
        };
        h.clear_dtcs = [this](VehicleSession&) -> Result<Json> {
            calls.push_back("clear");
            return fail(FailureKind::device, "ELM327 timeout for command 04");
        };
        h.app_info = [this] {
            calls.push_back("app_info");
            return Json{{"version", "1"}};
        };
        h.disconnect = [this](BackendState& state) {
            calls.push_back("disconnect");
            // had is read before the reset, otherwise it would always be false. The reset is real,
            // as the watchdog test checks that the session is gone.
            const bool had = state.session.has_value();
            state.session.reset();
            return Json{{"hadSession", had}};
        };
        return h;
    }
};

constexpr const char* NOT_FOUND =
    R"({"details":"Unknown API path.","error":"Not found","kind":"not_found"})";

struct RouteCase {
    const char* method;
    const char* path;
    bool with_session;
    const char* reached;  // handler call written down, "" for none
    const char* failure;  // the failure as the page receives it, "" for success
};

class RouterTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouterTest, DispatchesChecksTheSessionAndWrapsFailures) {
    const RouteCase& c = GetParam();
    log::LogCapture quiet;
    FakeHandlers fake;
    const ApiHandlers handlers = fake.make();
    BackendState state;
    // A default-built session is enough, as the router tests only whether one exists and hands it
    // to a fake.
    if (c.with_session) state.session.emplace();

    auto result = std::string_view(c.method) == "GET" ? route_get(state, handlers, c.path)
                                                      : route_post(state, handlers, c.path);

    // Only the first call is compared, with an empty string standing for no call, so this check
    // wouldn't notice a second handler.
    EXPECT_EQ(fake.calls.empty() ? "" : fake.calls.front(), c.reached);
    if (std::string_view(c.failure).empty())
        EXPECT_TRUE(result) << result.error();
    else
        EXPECT_EQ(result ? "<success>" : failure_answer_text(result.error()), c.failure);
}

// Has the text in error and no details, the form of an untitled failure. The table keeps pointers
// from c_str(), so the string must live as long as the tests run, which a namespace-scope constant
// does.
const std::string NO_SESSION =
    R"({"error":")" + std::string(NO_SESSION_TEXT) + R"(","kind":"no_session"})";

// /api/./live and /api/%2e/live both reduce to /api/live once parsed as a URL, while /api/Live
// stays different since case counts. A GET still matches with a query, a POST with ?x=1 doesn't.
// In /api/live/next the second ecu is ignored and %20 becomes a space. /api/mode/1 is one
// character short and /api/mode/011 one too long. Without a session, live, live/next and clear
// answer NO_SESSION, whereas diagnostics, raw scan and mode pages put their title in error and the
// text in details.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouterTest,
    ::testing::Values(
        RouteCase{"GET", "/api/adapters", false, "adapters", ""},
        RouteCase{"GET", "/api/serial-ports", false, "serial_ports", ""},
        RouteCase{"GET", "/api/session?adapter=pican2&port=+COM7+&adapter=x", false,
                  "session adapter=pican2 port= COM7  adapter=x", ""},
        RouteCase{"GET", "/api/app-info", false, "app_info", ""},
        RouteCase{"GET", "/api/recordings", true, "", NOT_FOUND},
        RouteCase{"GET", "/api/mode/04/clear", true, "", NOT_FOUND},
        RouteCase{"GET", "/api/live?x=1", true, "live", ""},
        RouteCase{"GET", "/api/./live", true, "live", ""},
        RouteCase{"GET", "/api/%2e/live", true, "live", ""},
        RouteCase{"GET", "/api/Live", true, "", NOT_FOUND},
        RouteCase{"GET", "/api/session/disconnect", true, "", NOT_FOUND},
        RouteCase{"GET", "/api/live", false, "", NO_SESSION.c_str()},
        RouteCase{"GET", "/api/live/next", false, "", NO_SESSION.c_str()},
        RouteCase{"GET", "/api/live/next?ecu=7E8&pids=010c,%200105&ecu=7E9", true,
                  "live_next ecu=7E8 pids=010c, 0105", ""},
        RouteCase{"GET", "/api/live/next", true, "live_next ecu= pids=", ""},
        RouteCase{
            "GET", "/api/diagnostics", false, "",
            R"({"details":"No active ELM327 session. Connect first.","error":"Diagnostics read failed","kind":"no_session"})"},
        RouteCase{
            "GET", "/api/diagnostics", true, "diagnostics",
            R"({"details":"Mode 01 monitor-status query failed: x","error":"Diagnostics read failed","kind":"device"})"},
        RouteCase{
            "GET", "/api/raw/scan", false, "",
            R"({"details":"No active ELM327 session. Connect first.","error":"Raw scan failed","kind":"no_session"})"},
        RouteCase{"GET", "/api/mode/01", true, "mode 01", ""},
        RouteCase{"GET", "/api/mode/0a", true, "mode 0a", ""},
        RouteCase{"GET", "/api/mode/1", true, "", NOT_FOUND},
        RouteCase{"GET", "/api/mode/011", true, "", NOT_FOUND},
        RouteCase{
            "GET", "/api/mode/01", false, "",
            R"({"details":"No active ELM327 session. Connect first.","error":"Mode read failed","kind":"no_session"})"},
        RouteCase{
            "GET", "/api/nhtsa/decode-vin?vin=1G1", false, "",
            R"({"details":"The vehicle lookup is not implemented in the standalone desktop mode.","error":"Vehicle lookup unavailable","kind":"vin_decoder"})"},
        RouteCase{"POST", "/api/session/disconnect", true, "disconnect", ""},
        RouteCase{"POST", "/api/session/disconnect", false, "disconnect", ""},
        RouteCase{"POST", "/api/session/disconnect?x=1", true, "", NOT_FOUND},
        RouteCase{"POST", "/api/session", true, "", NOT_FOUND},
        RouteCase{"POST", "/api/live", true, "", NOT_FOUND},
        RouteCase{"POST", "/api/mode/04/clear", false, "", NO_SESSION.c_str()},
        RouteCase{
            "POST", "/api/mode/04/clear", true, "clear",
            R"({"details":"ELM327 timeout for command 04","error":"Clear command failed","kind":"device"})"}));

TEST(Router, LogsTheGetPathAsReceivedAndNothingForUnparsablePaths) {
    log::LogCapture capture;
    FakeHandlers fake;
    const ApiHandlers handlers = fake.make();
    BackendState state;

    (void)route_get(state, handlers, "/api/./live");
    auto invalid = route_get(state, handlers, ":99999/api/live");
    (void)route_post(state, handlers, "/api/session/disconnect");

    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().text.starts_with("Invalid API path: ")) << invalid.error();
    auto api_lines = capture.lines_starting("[Velquist][api]");
    // Three requests leave one line: the GET as it was sent, dot segment included, although it
    // failed for want of a session. The bad target stops before the log call, and the router
    // doesn't log a POST.
    EXPECT_EQ(api_lines, std::vector<std::string>{"[Velquist][api] GET /api/./live"});
}

TEST(Router, BusActivityNeedsNoSessionAndAnswersWhatFollowsSince) {
    log::LogCapture quiet;
    FakeHandlers fake;
    BackendState state;
    state.traffic.record(TrafficDirection::sent, "AT Z", SysTime{});
    state.traffic.record(TrafficDirection::sent, "0100", SysTime{});

    // Entries count from 1, so since=1 skips AT Z and returns only 0100, and last is 2, the number
    // of the newest entry.
    auto answer = as_document(route_get(state, fake.make(), "/api/bus-activity?since=1"));
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ((*answer)["entries"].size(), 1u);
    EXPECT_EQ((*answer)["entries"][0]["text"], "0100");
    EXPECT_EQ((*answer)["last"], 2);
    EXPECT_TRUE(fake.calls.empty());
}

TEST(Router, EveryVehicleRouteWithoutASessionFailsAsNoSession) {
    FakeHandlers fake;
    const ApiHandlers handlers = fake.make();
    BackendState state;
    for (const char* path :
         {"/api/live", "/api/live/next", "/api/diagnostics", "/api/raw/scan", "/api/mode/01"}) {
        auto result = route_get(state, handlers, path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().kind, FailureKind::no_session) << path;
    }
    auto clear = route_post(state, handlers, "/api/mode/04/clear");
    ASSERT_FALSE(clear);
    EXPECT_EQ(clear.error().kind, FailureKind::no_session);
    // No handler ran, which shows that the session test comes before the handler call.
    EXPECT_TRUE(fake.calls.empty());
}

TEST(Router, WatchdogFailureEndsTheSessionOnlyThroughTheLiveRoute) {
    const std::string watchdog(WATCHDOG_TEXT);
    FakeHandlers fake;
    // The same failure goes to three handlers, so any difference in the outcome comes from the
    // route.
    fake.live_failure = fake.mode_failure = fake.raw_failure =
        Failure{FailureKind::ecu_silent, watchdog, {}, {}};
    const ApiHandlers handlers = fake.make();
    BackendState state;
    state.session.emplace();

    auto raw = route_get(state, handlers, "/api/raw/scan");
    ASSERT_FALSE(raw);
    EXPECT_EQ(failure_answer(raw.error()),
              (Json{{"error", "Raw scan failed"}, {"details", watchdog}, {"kind", "ecu_silent"}}));
    // This call and the raw scan fail with ecu_silent too, yet the session must survive both.
    EXPECT_FALSE(route_get(state, handlers, "/api/mode/01"));
    EXPECT_TRUE(state.session.has_value());

    auto live = route_get(state, handlers, "/api/live");
    ASSERT_FALSE(live);
    EXPECT_EQ(failure_answer(live.error()),
              (Json{{"error", "Live read failed"}, {"details", watchdog}, {"kind", "ecu_silent"}}));
    EXPECT_FALSE(state.session.has_value());
    // Ended the way a disconnect ends it, log line included.
    EXPECT_EQ(fake.calls.back(), "disconnect");

    // With the session gone, the same path now fails the session check, untitled.
    auto after = route_get(state, handlers, "/api/live");
    EXPECT_EQ(after ? "" : failure_answer_text(after.error()), NO_SESSION);
}

TEST(Router, OtherLiveFailuresKeepTheSessionWhateverTheirText) {
    FakeHandlers fake;
    // Only the kind ends a session: a device failure that quotes the
    // watchdog's code does not.
    fake.live_failure = Failure{FailureKind::device, std::string(WATCHDOG_TEXT), {}, {}};
    const ApiHandlers handlers = fake.make();
    BackendState state;
    state.session.emplace();
    // The handler fails with the watchdog's text but kind device, so get_live titles the failure
    // and skips disconnect.
    EXPECT_FALSE(route_get(state, handlers, "/api/live"));
    EXPECT_TRUE(state.session.has_value());
}

}  // namespace
}  // namespace vq
