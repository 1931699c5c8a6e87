// Request paths through the URL parser, the query decoder and both routers.
// Input: one request path as the page would send it ("/api/live/next?ecu=7E8").
// Each path is routed with no session, with a session whose handlers answer,
// and with a session whose handlers fail; the handlers are fakes that only
// note what reached them and answer fixed JSON.
#include <algorithm>
#include <optional>
#include <string>

#include "app/api_router.h"
#include "app/failure_answers.h"
#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "base/utf8.h"
#include "fuzz_check.h"
#include "session/session_texts.h"

namespace vq::fuzz {
namespace {

// Bytes from 0x80 up fail whether char is signed (negative, so below 0x20) or unsigned (above
// 0x7F). An empty text passes, which the query check relies on.
bool is_visible_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

void check_pairs(const QueryPairs& pairs, std::string_view query) {
    // An upper bound and not an exact count: "a=1&b=2" has one "&" and so at most two pairs, but
    // empty pieces may give none.
    check(pairs.size() <= std::size_t(std::count(query.begin(), query.end(), '&')) + 1,
          "no more pairs than &-separated pieces", query);
    for (const auto& [name, value] : pairs) {
        check(utf8::is_valid(name) && utf8::is_valid(value), "decoded pairs are UTF-8", query);
        check(!name.empty() || !value.empty() || query.find('=') != std::string_view::npos,
              "an empty pair comes only from a lone \"=\"", query);
    }
}

// Gives the parsed URL, or nothing for a refused path; route_get_and_check uses that to tell which
// failure to expect.
std::optional<ParsedUrl> parse_and_check(std::string_view path) {
    auto url = parse_localhost_url(path);
    if (!url) {
        check(!url.error().text.empty(), "a refused path says why", path);
        return std::nullopt;
    }
    check(url->path.starts_with('/'), "a parsed path starts with /", url->path);
    check(is_visible_ascii(url->path), "a parsed path is visible ASCII", url->path);
    check(is_visible_ascii(url->query), "a parsed query is visible ASCII", url->query);
    check(!url->host.empty() && is_visible_ascii(url->host), "a parsed host is visible ASCII",
          url->host);
    // has_query keeps "/a?" apart from "/a", although the query text is empty in both.
    check(url->has_query || url->query.empty(), "a query needs a ?", path);
    if (!url->port.empty()) {
        auto port = text::parse_u32(url->port);
        // Comparing with to_string rules out leading zeros such as "0443". Port 80 is the default
        // for http and must have been dropped, leaving the port empty.
        check(port && *port <= 65535 && *port != 80 && std::to_string(*port) == url->port,
              "a kept port is a canonical non-default number", url->port);
    }
    // Parsing what the parser produced changes nothing: a serialised URL
    // reads back as itself.
    std::string again = url->path;
    // The "?" is added whenever has_query is set, even before an empty query, or "/a?" would read
    // back as "/a".
    if (url->has_query) again += "?" + url->query;
    auto reparsed = parse_localhost_url(again);
    check(reparsed.has_value(), "a parsed path parses again", again);
    // The rebuilt text has neither host nor port, so the second parse must give localhost without
    // a port, whatever host the first one found.
    check(reparsed->host == "localhost" && reparsed->port.empty() && reparsed->path == url->path &&
              reparsed->query == url->query && reparsed->has_query == url->has_query,
          "a parsed path reads back as itself", again);
    // The value sits inside the result object and would be copied without the explicit move.
    return std::move(*url);
}

// What the fake handlers saw.
struct Calls {
    // Empty means that no handler ran. A later handler overwrites an earlier one, so a live
    // failure followed by the disconnect reads "disconnect".
    std::string handler;
    QueryPairs pairs;
    std::string code;
};

// Used both by the fakes and for the expected document in route_get_and_check, so the two compare
// equal when the right handler answered.
Json answer(std::string_view handler) {
    return Json{{"handler", handler}};
}

// Steers the handlers that go through `result` in fake_handlers. The adapters, app_info and
// disconnect fakes answer whatever the outcome.
enum class Outcome { answer, failure };

// The handlers hold a reference to `calls`, so it must outlive them; both callers declare it
// before the handlers.
ApiHandlers fake_handlers(Calls& calls, Outcome outcome) {
    // Notes the handler's name before choosing the outcome, so a failing handler is recorded as
    // well. Each handler takes its own copy of this lambda, because the local one ends with the
    // function.
    auto result = [&calls, outcome](std::string_view handler) -> Result<Json> {
        calls.handler = handler;
        if (outcome == Outcome::failure)
            return fail(FailureKind::ecu_silent, std::string(WATCHDOG_TEXT));
        return answer(handler);
    };
    ApiHandlers h;
    // The pairs are stored ahead of the result, so they can be checked on failure too.
    h.session = [&calls, result](BackendState&, const QueryPairs& pairs) {
        calls.pairs = pairs;
        return result("session");
    };
    h.adapters = [&calls] {
        calls.handler = "adapters";
        return answer("adapters");
    };
    h.app_info = [&calls] {
        calls.handler = "app_info";
        return answer("app_info");
    };
    h.live = [result](VehicleSession&) { return result("live"); };
    h.live_next = [result](VehicleSession&, const std::string&, const std::string&) {
        return result("live_next");
    };
    h.diagnostics = [result](VehicleSession&) { return result("diagnostics"); };
    h.raw_scan = [result](VehicleSession&) { return result("raw_scan"); };
    // The code is copied into a string of its own, as the view need not stay valid after the call.
    h.mode_page = [&calls, result](VehicleSession&, std::string_view code) {
        calls.code = code;
        return result("mode_page");
    };
    h.clear_dtcs = [result](VehicleSession&) { return result("clear_dtcs"); };
    // Really empties the session, since the route checks look at the state afterwards. `had` is
    // read first, or it would be false every time.
    h.disconnect = [&calls](BackendState& state) {
        calls.handler = "disconnect";
        const bool had = state.session.has_value();
        state.session.reset();
        return Json{{"handler", "disconnect"}, {"hadSession", had}};
    };
    return h;
}

// The handler a parsed GET path reaches, or "" for an unknown path.
std::string expected_get_handler(const std::string& path) {
    if (path == "/api/session") return "session";
    if (path == "/api/adapters") return "adapters";
    if (path == "/api/live") return "live";
    if (path == "/api/live/next") return "live_next";
    if (path == "/api/diagnostics") return "diagnostics";
    if (path == "/api/raw/scan") return "raw_scan";
    // No fake records this name, so the route passes the handler check only when no handler ran.
    if (path == "/api/nhtsa/decode-vin") return "nhtsa";
    if (path == "/api/app-info") return "app_info";
    // The prefix has 10 characters, so a length of 12 leaves exactly two for the code:
    // "/api/mode/03" matches, "/api/mode/04/clear" does not.
    if (path.starts_with("/api/mode/") && path.size() == 12) return "mode_page";
    return "";
}

// A failure reaches the page as an object with its kind and a message.
void check_failure_answer(const Json& answer) {
    check(answer.is_object() && answer.contains("kind") && answer["kind"].is_string() &&
              answer.contains("error") && answer["error"].is_string(),
          "a failure carries its kind and a message", to_compact_text(answer));
}

void route_get_and_check(std::string_view path, const std::optional<ParsedUrl>& url,
                         bool with_session, Outcome outcome) {
    // A fresh state for each call, so a session dropped by one route cannot affect the next.
    BackendState state;
    if (with_session) state.session.emplace();
    Calls calls;
    const ApiHandlers handlers = fake_handlers(calls, outcome);
    auto result = route_get(state, handlers, path);

    if (!url) {
        check(!result && result.error().text.starts_with("Invalid API path: "),
              "an unparsable path fails as invalid", path);
        check(calls.handler.empty(), "an unparsable path reaches no handler", path);
        return;
    }
    // Chosen from the parsed path, which no longer carries the query: "/api/live/next?ecu=7E8" is
    // looked up as "/api/live/next".
    const std::string expected = expected_get_handler(url->path);
    // The watchdog failure of the live route goes on to the disconnect.
    check(calls.handler.empty() || calls.handler == expected ||
              (expected == "live" && calls.handler == "disconnect"),
          "a path reaches its own handler", url->path);
    // Has to come before the general success case: expected_get_handler gives "" for this path,
    // and its document is not a fake's answer.
    if (result && url->path == "/api/bus-activity") {
        // Answered from the state's traffic log, which no handler fills here.
        check(result->document().contains("entries"), "bus activity lists its entries", url->path);
    } else if (result) {
        check(result->document() == answer(expected), "a success is the handler's answer",
              url->path);
    } else if (calls.handler == "session") {
        // The connect words its own failures, envelopes included.
        check(result.error().text == WATCHDOG_TEXT, "a session failure passes through", url->path);
    } else {
        const Json answer = failure_answer(result.error());
        check_failure_answer(answer);
        // With no handler called, the failure is the router's own, for example for an unknown
        // path, and its details are not compared.
        if (!calls.handler.empty())
            check(answer["details"] == WATCHDOG_TEXT,
                  "an envelope carries the handler's failure as details", to_compact_text(answer));
    }
    // Decoded here a second time from the parsed query, so the handler must have received every
    // pair in the same order.
    if (calls.handler == "session")
        check(calls.pairs == parse_form_urlencoded(url->query),
              "the session handler gets the decoded query", url->query);
    if (calls.handler == "mode_page")
        check(calls.code.size() == 2 && url->path.ends_with(calls.code),
              "a mode page gets the two characters after /api/mode/", url->path);
    // Only the watchdog failure of the live route ends the session.
    const bool dropped = with_session && !state.session;
    // Of the four combinations on /api/live, only a present session with failing handlers ends in
    // a drop; a failure on any other GET route must leave the session alone.
    check(dropped == (with_session && expected == "live" && outcome == Outcome::failure),
          "only a watchdog failure on /api/live drops the session", url->path);
}

// Takes the raw path and not the parsed one: "/api/session/disconnect?x=1" equals neither route,
// so it must fail and reach no handler.
void route_post_and_check(std::string_view path, bool with_session, Outcome outcome) {
    BackendState state;
    if (with_session) state.session.emplace();
    Calls calls;
    const ApiHandlers handlers = fake_handlers(calls, outcome);
    auto result = route_post(state, handlers, path);

    const bool clear = path == "/api/mode/04/clear";
    const bool disconnect = path == "/api/session/disconnect";
    check(calls.handler.empty() || (clear && calls.handler == "clear_dtcs") ||
              (disconnect && calls.handler == "disconnect"),
          "a POST path matches byte for byte", path);
    if (!result) check_failure_answer(failure_answer(result.error()));
    // Disconnect succeeds with or without a session and under both outcomes. Clearing needs a
    // session and an answering handler, which is one of its four combinations.
    check(
        result.has_value() == (disconnect || (clear && with_session && outcome == Outcome::answer)),
        "POST succeeds only on its routes", path);
    // A failing clear keeps the session although its fake reports the same watchdog text that ends
    // it on /api/live.
    check(state.session.has_value() == (with_session && !disconnect),
          "only the disconnect route drops the session", path);
}

}  // namespace
}  // namespace vq::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every routed path logs a line; the fuzzer's own output is enough.
    vq::log::set_sink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vq::fuzz;
    const std::string_view path = as_text(data, size);
    const auto url = parse_and_check(path);
    // The decoder also gets the whole raw input, so it meets bytes that a parsed query, being
    // visible ASCII, cannot contain.
    check_pairs(vq::parse_form_urlencoded(path), path);
    if (url) check_pairs(vq::parse_form_urlencoded(url->query), url->query);

    // Four combinations, each routed as GET and as POST. The URL is parsed once, as it depends on
    // neither setting.
    for (bool with_session : {false, true}) {
        for (Outcome outcome : {Outcome::answer, Outcome::failure}) {
            route_get_and_check(path, url, with_session, outcome);
            route_post_and_check(path, with_session, outcome);
        }
    }
    return 0;
}
