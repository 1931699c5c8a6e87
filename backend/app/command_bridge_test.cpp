/*
 * Drives CommandBridge with fake handlers, fake recording functions and either no window or a fake
 * one, so that the dispatch, the argument checks, the locking and the panic handling are tested by
 * themselves. Most tests use call(), which runs on the test's own thread. The concurrency tests
 * use invoke() with a pool of four threads and keep one handler blocked until the test releases
 * it. HeldHandler and Answer carry the signals between the worker threads and the test.
 */
#include "app/command_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/failure_answers.h"
#include "base/log.h"
#include "base/panic.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// Notes each call in `calls`, in order, and touches no disk. Saving succeeds with a made-up path
// and reading fails with a fixed text, so both kinds of result can be followed through the bridge.
// The vector must outlive the functions.
RecordingCommands fake_recordings(std::vector<std::string>* calls) {
    return {[calls]() -> Result<Json> {
                calls->push_back("list");
                return Json{{"recordings", Json::array()}};
            },
            [calls](const std::string& name, const std::string& contents) -> Result<Json> {
                calls->push_back("save " + name + " " + contents);
                return Json("/home/x/Downloads/" + name);
            },
            [calls](const std::string& name) -> Result<Json> {
                calls->push_back("read " + name);
                return fail(FailureKind::bad_request, "Invalid recording filename");
            }};
}

// The other handlers stay empty, so a test that lets another route run has to set its handler
// first. The disconnect handler is there as a route that uses the state.
ApiHandlers adapters_only(std::function<Json()> adapters) {
    ApiHandlers handlers;
    handlers.adapters = std::move(adapters);
    handlers.disconnect = [](BackendState&) { return Json{{"ok", true}}; };
    return handlers;
}

struct Bridge {
    explicit Bridge(ApiHandlers handlers, std::size_t threads = 2)
        : pool(threads),
          bridge(make_shared_state(), std::move(handlers), pool, windows, fake_recordings(&calls)) {
    }
    // The order matters: the recording functions hold the address of `calls`, and the bridge holds
    // references to `pool` and `windows`, so all three are built before the bridge and destroyed
    // after it.
    std::vector<std::string> calls;
    WorkerPool pool;
    NoWindowHost windows;
    CommandBridge bridge;
};

// Gives a marker text on success, so a call that wrongly succeeds shows up as a plain mismatch
// instead of reading an error that is not there.
std::string failure_of(const Result<Json>& result) {
    return result ? "<success>" : result.error().text;
}

// Goes through the refusals one by one: unknown name, missing argument, wrong type, missing second
// argument, and arguments that are not an object. Two of the cases name recording commands, so the
// empty `calls` at the end shows that the refusal came before the command ran.
TEST(CommandBridge, RefusesUnknownCommandsAndBadArgumentsBeforeRunningAnything) {
    Bridge b(adapters_only([] { return Json::object(); }));
    EXPECT_EQ(failure_of(b.bridge.call("api_delete", Json::object())),
              "unknown command `api_delete`");
    EXPECT_EQ(failure_of(b.bridge.call("api_get", Json::object())),
              "command `api_get` missing required argument `path`");
    EXPECT_EQ(failure_of(b.bridge.call("api_get", Json{{"path", 42}})),
              "invalid type for argument `path` of command `api_get`: expected a string");
    EXPECT_EQ(failure_of(b.bridge.call("save_recording_csv", Json{{"filename", "a.csv"}})),
              "command `save_recording_csv` missing required argument `contents`");
    EXPECT_EQ(failure_of(b.bridge.call("list_recordings", Json::array())),
              "invalid arguments for command `list_recordings`: expected a JSON object");
    EXPECT_TRUE(b.calls.empty());
}

TEST(CommandBridge, RepliesCarryTheValueOrTheFailureAsTheServerAnswersIt) {
    // The members are given as b, a and come back as a, b, because the printed text has its keys
    // in sorted order.
    EXPECT_EQ(command_reply_text(Json{{"b", 1}, {"a", nullptr}}),
              R"({"ok":true,"value":{"a":null,"b":1}})");
    EXPECT_EQ(command_reply_text(Json(nullptr)), R"({"ok":true,"value":null})");
    const Failure failure{FailureKind::not_found, "Unknown API path.", "Not found", {}};
    // Compared as parsed documents, with the expected failure built by failure_answer, so the test
    // follows that function's format instead of repeating it.
    EXPECT_EQ(Json::parse(command_reply_text(fail(failure))),
              (Json{{"failure", failure_answer(failure)}, {"ok", false}}));
}

TEST(CommandBridge, AnswersStatusWindowAndRecordingCommandsDirectly) {
    Bridge b(adapters_only([] { return Json::object(); }));
    // The expected text contains the program version, so it has to change together with
    // PROGRAM_VERSION.
    EXPECT_EQ(*b.bridge.call("scanner_status", Json::object()),
              Json("Velquist scanner backend ready v0.1.72"));
    // The three names pass the table check and fail only because this host has no window; an
    // unknown name would give a different text.
    for (const char* command : {"window_minimize", "window_toggle_maximize", "window_close"})
        EXPECT_EQ(failure_of(b.bridge.call(command, Json::object())), "Window not found");

    EXPECT_EQ(*b.bridge.call("save_recording_csv",
                             Json{{"filename", "obd-live-data-1.csv"}, {"contents", "a,b\n"}}),
              Json("/home/x/Downloads/obd-live-data-1.csv"));
    EXPECT_EQ(failure_of(b.bridge.call("read_recording_csv", Json{{"filename", "x"}})),
              "Invalid recording filename");
    // Shows the order of the calls and that the contents arrive unchanged, line break included.
    EXPECT_EQ(b.calls, (std::vector<std::string>{"save obd-live-data-1.csv a,b\n", "read x"}));
}

// Remembers only whether it is maximized. It knows the label "main" alone, so a command sent to
// another label would fail with "Window not found".
class FakeWindow final : public WindowHost {
public:
    bool maximized = false;
    bool has_window(std::string_view label) const override { return label == "main"; }
    Status minimize(std::string_view) override { return {}; }
    Result<bool> is_maximized(std::string_view) const override { return maximized; }
    Status maximize(std::string_view) override {
        maximized = true;
        return {};
    }
    Status unmaximize(std::string_view) override {
        maximized = false;
        return {};
    }
    Status close(std::string_view) override { return {}; }
};

// The state goes from false to true and back to false, so the two calls cover both branches of the
// toggle.
TEST(CommandBridge, ToggleMaximizeTwiceReturnsTheWindowToItsFirstState) {
    std::vector<std::string> calls;
    WorkerPool pool(1);
    FakeWindow window;
    CommandBridge bridge(make_shared_state(), adapters_only([] { return Json::object(); }), pool,
                         window, fake_recordings(&calls));
    EXPECT_TRUE(bridge.call("window_toggle_maximize", Json::object()));
    EXPECT_TRUE(window.maximized);
    EXPECT_TRUE(bridge.call("window_toggle_maximize", Json::object()));
    EXPECT_FALSE(window.maximized);
}

TEST(CommandBridge, APanicBecomesTheRequestsFailureAndTheNextRequestWorks) {
    log::LogCapture capture;
    std::atomic<int> calls{0};
    Bridge b(adapters_only([&calls]() -> Json {
        // The counter picks what each request meets: 0 panics with a text, 1 panics without one, 2
        // throws a standard exception, and from 3 on the handler answers normally.
        switch (calls++) {
            case 0:
                panic("adapter table corrupt: 3");
            case 1:
                panic_without_text();
            case 2:
                throw std::out_of_range("vector index 9");
            default:
                return Json{{"ok", true}};
        }
    }));
    const Json path{{"path", "/api/adapters"}};
    EXPECT_EQ(failure_of(b.bridge.call("api_get", path)),
              "Backend panic in api_get: adapter table corrupt: 3");
    EXPECT_EQ(failure_of(b.bridge.call("api_get", path)),
              "Backend panic in api_get: unknown panic");
    EXPECT_EQ(failure_of(b.bridge.call("api_get", path)),
              "Backend panic in api_get: vector index 9");
    EXPECT_EQ(*b.bridge.call("api_get", path), (Json{{"ok", true}}));

    // All three cases leave a log line, the standard exception included. The panic without text
    // reads "non-string panic payload" in the log, whereas the request's answer said "unknown
    // panic".
    auto panics = capture.lines_starting("[Velquist][panic] ");
    ASSERT_EQ(panics.size(), 3u);
    EXPECT_TRUE(panics[0].ends_with(": adapter table corrupt: 3")) << panics[0];
    EXPECT_TRUE(panics[1].ends_with(": non-string panic payload")) << panics[1];
}

TEST(CommandBridge, PostPanicsNameApiPost) {
    ApiHandlers handlers;
    // The return type is written out because this body only panics, and Json could not be deduced
    // from it.
    handlers.disconnect = [](BackendState&) -> Json { panic("drop failed"); };
    log::LogCapture capture;
    Bridge b(std::move(handlers));
    EXPECT_EQ(failure_of(b.bridge.call("api_post", Json{{"path", "/api/session/disconnect"}})),
              "Backend panic in api_post: drop failed");
}

// A handler that blocks until released, counting how many run at once.
struct HeldHandler {
    // `order` numbers the callers from 0, and `most_running` keeps the highest number seen inside
    // run() at the same time.
    std::atomic<int> order{0}, running{0}, most_running{0};
    std::promise<void> first_entered, release_first;
    std::shared_future<void> release = release_first.get_future().share();

    Json run() {
        const int me = order++;
        most_running = std::max(most_running.load(), ++running);
        // Only the first caller signals and waits. Later ones pass straight through, since setting
        // the same promise a second time would throw.
        if (me == 0) {
            first_entered.set_value();
            release.wait();
        }
        --running;
        return Json{{"order", me}};
    }
};

// Turns the bridge's callback into a future the test can wait on. The reply captures `this`, so
// the object must stay in place until it has been called, and a second call would throw because
// the promise is already set.
struct Answer {
    std::promise<Result<Json>> promise;
    std::future<Result<Json>> future = promise.get_future();
    CommandReply reply() {
        return [this](Result<JsonAnswer> r) { promise.set_value(as_document(std::move(r))); };
    }
};

TEST(CommandBridge, RequestsOnTheStateRunOneAfterTheOther) {
    HeldHandler held;
    ApiHandlers handlers = adapters_only([] { return Json::object(); });
    handlers.disconnect = [&held](BackendState&) { return held.run(); };
    // Four threads, so the second request finds a free one; what holds it back can then only be
    // the lock.
    Bridge b(std::move(handlers), 4);
    Answer first, second;
    b.bridge.invoke("api_post", Json{{"path", "/api/session/disconnect"}}, first.reply());
    // Waits until the first request is inside its handler. Without this the second could take the
    // lock first, and the expected order 0, 1 would not be certain.
    held.first_entered.get_future().wait();
    b.bridge.invoke("api_post", Json{{"path", "/api/session/disconnect"}}, second.reply());

    // The second request waits for the state lock the first one holds.
    EXPECT_EQ(second.future.wait_for(50ms), std::future_status::timeout);
    held.release_first.set_value();
    EXPECT_EQ(first.future.get()->at("order"), 0);
    EXPECT_EQ(second.future.get()->at("order"), 1);
    // A count of 2 would mean that both handlers had been inside run() together.
    EXPECT_EQ(held.most_running.load(), 1);
}

// A connect holds the lock for up to its whole budget: while it runs, a
// second connect and every request on the state are refused at once, and
// requests that do not use the state run beside it.
TEST(CommandBridge, AConnectRunsAloneAndHoldsBackOnlyWhatNeedsTheState) {
    HeldHandler held;
    std::atomic<bool> saw_shutdown{false};
    ApiHandlers handlers = adapters_only([] { return Json{{"adapters", true}}; });
    handlers.session = [&](BackendState& state, const QueryPairs&) -> Result<Json> {
        Json answer = held.run();
        // Read after run() has returned, that is after the release, so it sees the flag that
        // abandon_connects() sets while the connect is held.
        saw_shutdown = state.shutting_down.load();
        return answer;
    };
    handlers.live = [](VehicleSession&) -> Result<Json> { return Json::object(); };
    Bridge b(std::move(handlers), 4);
    Answer connect;
    b.bridge.invoke("api_get", Json{{"path", "/api/session?port=x"}}, connect.reply());
    held.first_entered.get_future().wait();

    // These calls run on the test's thread while the connect is blocked. Were one of them to wait
    // for the lock instead of being refused, the test would hang, because the release comes only
    // afterwards.
    for (const char* path : {"/api/session", "/api/live", "/api/mode/03", "/api/bus-activity"}) {
        const auto refused = b.bridge.call("api_get", Json{{"path", path}});
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().kind, FailureKind::busy) << path;
        EXPECT_EQ(refused.error().title, "Connect in progress") << path;
    }
    EXPECT_EQ(b.bridge.call("api_post", Json{{"path", "/api/session/disconnect"}}).error().kind,
              FailureKind::busy);
    EXPECT_EQ(*b.bridge.call("api_get", Json{{"path", "/api/adapters"}}),
              (Json{{"adapters", true}}));
    // An unknown path needs no lock, so it keeps its own failure and is not reported as busy.
    EXPECT_EQ(b.bridge.call("api_get", Json{{"path", "/api/unknown"}}).error().kind,
              FailureKind::not_found);

    // Called before the release, so the flag is certain to be up when the handler looks at it. It
    // also shows that the call does not wait for the lock the connect holds.
    b.bridge.abandon_connects();
    held.release_first.set_value();
    EXPECT_TRUE(connect.future.get());
    EXPECT_TRUE(saw_shutdown);
    // Once it has answered, the next connect runs.
    EXPECT_EQ(b.bridge.call("api_get", Json{{"path", "/api/session"}})->at("order"), 1);
}

TEST(CommandBridge, AJobThePoolCannotRunFailsWithTheTaskText) {
    Bridge b(adapters_only([] { return Json::object(); }));
    // With the pool shut down the job is refused and destroyed inside invoke(), and its destructor
    // sends the failure. The reply has therefore been called before invoke() returns, and the
    // get() below does not block.
    b.pool.shutdown();
    std::promise<Result<Json>> answer;
    b.bridge.invoke("api_get", Json{{"path", "/api/adapters"}},
                    [&](Result<JsonAnswer> r) { answer.set_value(as_document(std::move(r))); });
    auto result = answer.get_future().get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("Backend task failed: ")) << result.error();
    // A caller that waits anyway runs the request itself: the pool is not needed.
    EXPECT_TRUE(b.bridge.call("api_get", Json{{"path", "/api/adapters"}}));
}

}  // namespace
}  // namespace vq
