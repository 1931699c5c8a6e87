// One table of (route, failure) -> (status, kind), run against both
// runtimes: `velquist serve` over a real loopback socket, and the command
// bridge the window calls. Both must hand the page the same failure object.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <set>
#include <thread>

#include "app/failure_answers.h"
#include "base/log.h"
#include "base/panic.h"
#include "server/http_server.h"

namespace vq {
namespace {

// Every vehicle handler fails with the failure the row names.
struct FailingHandlers {
    Failure failure;

    ApiHandlers make() const {
        ApiHandlers h;
        auto failing = [this](auto&&...) -> Result<Json> { return fail(failure); };
        h.session = failing;
        h.serial_ports = failing;
        h.live = failing;
        h.live_next = [this](VehicleSession&, const std::string&,
                             const std::string&) -> Result<JsonAnswer> { return fail(failure); };
        h.diagnostics = failing;
        h.raw_scan = [](VehicleSession&) -> Result<Json> { panic("raw scan table corrupt"); };
        h.mode_page = failing;
        h.clear_dtcs = failing;
        h.disconnect = [](BackendState& state) {
            state.session.reset();
            return Json{{"ok", true}};
        };
        h.app_info = [] { return Json::object(); };
        return h;
    }
};

struct FailureRow {
    const char* method;
    const char* target;
    bool with_session;
    FailureKind made;  // what the handler fails with
    int status;
    const char* kind;  // what the page receives
};

// Every kind once, from where it is made.
const FailureRow ROWS[] = {
    {"GET", "/api/live", false, FailureKind::device, 409, "no_session"},
    {"GET", "/api/nowhere", true, FailureKind::device, 404, "not_found"},
    {"GET", "/api/nhtsa/decode-vin?vin=1", true, FailureKind::device, 501, "vin_decoder"},
    {"GET", "/api/raw/scan", true, FailureKind::device, 500, "panic"},
    {"GET", "/api/diagnostics", true, FailureKind::device, 502, "device"},
    {"POST", "/api/mode/04/clear", true, FailureKind::no_answer, 502, "no_answer"},
    {"GET", "/api/live", true, FailureKind::ecu_silent, 502, "ecu_silent"},
    {"GET", "/api/live/next?pids=zz", true, FailureKind::bad_request, 400, "bad_request"},
    {"GET", "/api/serial-ports", false, FailureKind::denied, 403, "denied"},
    {"GET", "/api/mode/03", true, FailureKind::storage, 500, "storage"},
    {"GET", "/api/session?adapter=x", false, FailureKind::task_failed, 500, "task_failed"},
    {"GET", "/api/mode/09", true, FailureKind::system, 500, "system"},
    {"GET", "/api/mode/01", true, FailureKind::link_closed, 502, "link_closed"},
};

// The server and the bridge in front of the same handlers.
class FailureRoutes : public ::testing::Test {
protected:
    void start(const FailureRow& row) {
        handlers_.failure = Failure{row.made, "made here", {}, {}};
        state_ = make_shared_state();
        if (row.with_session) state_->state.session.emplace();
        bridge_ = std::make_unique<CommandBridge>(state_, handlers_.make(), pool_, windows_,
                                                  RecordingCommands{});
        ServeOptions options;
        options.port = 0;
        server_ = std::make_unique<ApiServer>(*bridge_, options, real_clock(), secret_);
        auto port = server_->bind();
        ASSERT_TRUE(port) << port.error();
        thread_ = std::thread([this] { server_->run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", *port);
        client_->set_bearer_token_auth(secret_.text());
    }
    void stop() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    void reset_session(const FailureRow& row) {
        std::lock_guard lock(state_->mutex);
        state_->state.session.reset();
        if (row.with_session) state_->state.session.emplace();
    }

    // The window's way: the command, answered through the bridge's reply text.
    Json invoke(const FailureRow& row) {
        std::promise<std::string> reply;
        const char* command = std::string_view(row.method) == "GET" ? "api_get" : "api_post";
        bridge_->invoke(command, Json{{"path", row.target}}, [&](Result<JsonAnswer> result) {
            reply.set_value(command_reply_text(result));
        });
        return Json::parse(reply.get_future().get());
    }

    log::LogCapture quiet_;
    const LaunchSecret secret_{std::string(64, '7')};
    FailingHandlers handlers_;
    SharedState state_;
    WorkerPool pool_{2};
    NoWindowHost windows_;
    std::unique_ptr<CommandBridge> bridge_;
    std::unique_ptr<ApiServer> server_;
    std::thread thread_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(FailureRoutes, BothRuntimesAnswerEveryKindAlike) {
    for (const auto& row : ROWS) {
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        start(row);
        auto response = std::string_view(row.method) == "GET" ? client_->Get(row.target)
                                                              : client_->Post(row.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, row.status);
        const Json served = Json::parse(response->body);
        EXPECT_EQ(served["kind"], row.kind);

        reset_session(row);
        const Json bridged = invoke(row);
        EXPECT_EQ(bridged["ok"], false);
        EXPECT_EQ(bridged["failure"], served);
        stop();
    }
}

TEST_F(FailureRoutes, CoverEveryKind) {
    std::set<std::string> covered;
    for (const auto& row : ROWS) covered.insert(row.kind);
    // A connect in progress (busy) is the bridge's own refusal, with its own
    // cases in the bridge's tests; system is the last kind a handler makes.
    for (int kind = 0; kind <= int(FailureKind::system); ++kind)
        EXPECT_TRUE(covered.contains(std::string(failure_kind_name(FailureKind(kind)))))
            << failure_kind_name(FailureKind(kind));
}

}  // namespace
}  // namespace vq
