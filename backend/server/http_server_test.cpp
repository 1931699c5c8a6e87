/*
 * Drives a real server over loopback HTTP and compares status, headers and body text with tables
 * of expected answers. SetUp wires fake handlers into a command bridge, binds the server, runs it
 * on its own thread and points a client holding the bearer secret at the bound port. The tests
 * send their requests through that client, and TearDown stops the server and joins the thread. The
 * handlers give canned answers, so what is checked is routing, argument handling, failure forms,
 * headers and the host and origin rules.
 */
#include "server/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "base/log.h"

namespace vq {
namespace {

// The app-info test expects this address whole, the page policy test only its scheme, host and
// port, without /vpic; change all three together.
constexpr std::string_view VIN_SERVICE = "http://127.0.0.1:9/vpic";

// A real server on an ephemeral loopback port with fake handlers behind it.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ApiHandlers handlers;
        handlers.adapters = [] { return Json{{"adapter", {{"id", "elm327"}}}}; };
        // Echoes the decoded query as name and value pairs in order, so a test can see what
        // reached the handler: port=%41+b&x arrives as [["port","A b"],["x",""]].
        handlers.session = [](BackendState&, const QueryPairs& query) -> Result<Json> {
            Json pairs = Json::array();
            for (const auto& [name, value] : query) pairs.push_back({name, value});
            return Json{{"query", pairs}};
        };
        // The test of /api/mode/01 expects the no-session failure; an empty object in its place
        // would show that the session check was skipped.
        handlers.mode_page = [](VehicleSession&, std::string_view) -> Result<Json> {
            return Json::object();
        };
        handlers.disconnect = [](BackendState& state) {
            return Json{
                {"connected", false}, {"hadSession", state.session.has_value()}, {"ok", true}};
        };
        handlers.app_info = [] { return app_info_answer(*parse_vin_service(VIN_SERVICE)); };
        RecordingCommands recordings{
            [] {
                return Result<Json>(Json{{"recordings", Json::array()}});
            },
            [this](const std::string& filename, const std::string& contents) -> Result<Json> {
                // A refused name returns before the store, so saved_contents_ keeps what the last
                // accepted save left there.
                if (!filename.ends_with(".csv"))
                    return fail(FailureKind::bad_request, "Invalid CSV filename");
                saved_contents_ = contents;
                return Json("/home/user/Downloads/" + filename);
            },
            [](const std::string& name) -> Result<Json> {
                if (name == "obd-live-data-1.csv") return Json("timestamp,elapsed_seconds\n");
                return fail(FailureKind::bad_request, "Invalid recording filename");
            }};
        bridge_ = std::make_unique<CommandBridge>(make_shared_state(), std::move(handlers), pool_,
                                                  windows_, std::move(recordings));
        ServeOptions options;
        // Port 0 lets the system pick a free port, so parallel runs do not collide; bind() reports
        // the real one, which the client and own_host() need.
        options.port = 0;
        options.vin_service = *parse_vin_service(VIN_SERVICE);
        server_ = std::make_unique<ApiServer>(*bridge_, options, real_clock(), secret_);
        auto port = server_->bind();
        // A failed bind leaves SetUp here with no thread started. GoogleTest still calls TearDown
        // then, which is why that checks joinable() before joining.
        ASSERT_TRUE(port) << port.error();
        port_ = *port;
        thread_ = std::thread([this] { server_->run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_url_encode(false);  // send targets exactly as written
        client_->set_bearer_token_auth(secret_.text());
    }
    void TearDown() override {
        // Stopping comes first, because join() waits for run() to return.
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Members are destroyed in reverse order: the server goes before the bridge it was built on,
    // and the bridge before the windows and the pool it was given. Keep that order when adding a
    // member.
    log::LogCapture quiet_;
    const LaunchSecret secret_{std::string(64, '5')};
    WorkerPool pool_{2};
    NoWindowHost windows_;
    std::unique_ptr<CommandBridge> bridge_;
    std::unique_ptr<ApiServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::unique_ptr<httplib::Client> client_;
    std::string saved_contents_;
};

// Failures come in two forms: error and kind alone, or with a details text as well, as for
// /api/mode/01 and unknown paths. Bodies are compared as text, so key order and spacing count.
TEST_F(ServerTest, AnswersSuccessAndBothFailureForms) {
    struct Case {
        const char* path;
        int status;
        std::string body;
    } cases[] = {
        {"/api/adapters", 200, R"({"adapter":{"id":"elm327"}})"},
        {"/api/app-info", 200, R"({"version":"0.1.72","vinService":"http://127.0.0.1:9/vpic"})"},
        {"/api/live", 409,
         R"({"error":"No active ELM327 session. Connect first.","kind":"no_session"})"},
        {"/api/mode/01", 409,
         R"({"details":"No active ELM327 session. Connect first.","error":"Mode read failed",)"
         R"("kind":"no_session"})"},
        {"/api/unknown", 404,
         R"({"details":"Unknown API path.","error":"Not found","kind":"not_found"})"},
        // The request target reaches the router as received, query and escapes included.
        {"/api/./session?port=%41+b&x", 200, R"({"query":[["port","A b"],["x",""]]})"},
        {"/api/recordings", 200, R"({"recordings":[]})"},
        {"/api/recordings/read?name=obd-live-data-1.csv", 200,
         R"({"contents":"timestamp,elapsed_seconds\n"})"},
        {"/api/recordings/read?name=..%2Fx", 400,
         R"({"error":"Invalid recording filename","kind":"bad_request"})"},
    };
    for (const auto& c : cases) {
        auto response = client_->Get(c.path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->status, c.status) << c.path;
        EXPECT_EQ(response->body, c.body) << c.path;
        EXPECT_EQ(response->get_header_value("Content-Type"), "application/json; charset=utf-8");
        EXPECT_FALSE(response->has_header("Access-Control-Allow-Origin"));
    }
    auto disconnect = client_->Post("/api/session/disconnect");
    ASSERT_TRUE(disconnect);
    EXPECT_EQ(disconnect->body, R"({"connected":false,"hadSession":false,"ok":true})");
}

TEST_F(ServerTest, EveryAnswerForbidsSniffingPagesCarryTheirPolicyApiAnswersAreNotStored) {
    const std::string policy =
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
        "connect-src 'self' http://127.0.0.1:9; manifest-src 'self'; font-src 'self'; "
        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    struct Case {
        const char* path;
        int status;
        // These choose the expected policy and cache headers. A missing header reads as an empty
        // string, so false stands for an answer without it.
        bool page, api;
    } cases[] = {
        {"/", 200, true, false},
        {"/index.html", 200, true, false},
        {"/nothing-here.js", 404, false, false},
        {"/api/app-info", 200, false, true},
        {"/api/unknown", 404, false, true},
        {"/api/recordings/read?name=x", 400, false, true},
    };
    for (const auto& c : cases) {
        auto response = client_->Get(c.path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->status, c.status) << c.path;
        EXPECT_EQ(response->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
        EXPECT_EQ(response->get_header_value("Content-Security-Policy"), c.page ? policy : "")
            << c.path;
        EXPECT_EQ(response->get_header_value("Cache-Control"), c.api ? "no-store" : "") << c.path;
    }
}

// Goes through the argument rules of the save route: member order does not matter, an extra member
// is ignored, the media type may differ in letter case and carry a charset, and a missing or
// mistyped argument is refused with a message naming it.
TEST_F(ServerTest, RecordingSaveTakesTheCommandsArgumentsAndAnswersWhatItAnswers) {
    struct Case {
        std::string body, content_type;
        int status;
        std::string answer;
    } cases[] = {
        {R"({"contents":"a,b\n","filename":"obd-live-data-1.csv"})", "application/json", 200,
         R"("/home/user/Downloads/obd-live-data-1.csv")"},
        {R"({"filename":"x.csv","contents":"","other":1})", "Application/JSON; charset=utf-8", 200,
         R"("/home/user/Downloads/x.csv")"},
        {R"({"filename":"notes.txt","contents":""})", "application/json", 400,
         R"({"error":"Invalid CSV filename","kind":"bad_request"})"},
        {R"({"contents":""})", "application/json", 400,
         R"({"error":"command `save_recording_csv` missing required argument `filename`","kind":"bad_request"})"},
        {R"({"filename":"x.csv","contents":7})", "application/json", 400,
         R"({"error":"invalid type for argument `contents` of command `save_recording_csv`: expected a string","kind":"bad_request"})"},
        {"[]", "application/json", 400,
         R"({"error":"The request body is not a JSON object","kind":"bad_request"})"},
        {"{", "application/json", 400,
         R"({"error":"The request body is not a JSON object","kind":"bad_request"})"},
        {R"({"filename":"x.csv","contents":""})", "text/plain", 415,
         R"({"error":"Send the recording as Content-Type: application/json","kind":"bad_request"})"},
    };
    for (const auto& c : cases) {
        auto response = client_->Post("/api/recordings/save", c.body, c.content_type.c_str());
        ASSERT_TRUE(response) << c.body;
        EXPECT_EQ(response->status, c.status) << c.body;
        EXPECT_EQ(response->body, c.answer) << c.body;
    }
    // The first case stored some text and the second, the last one accepted, replaced it with
    // empty contents.
    EXPECT_EQ(saved_contents_, "");
    // The body holds a backslash and an n; the handler must get the one newline character they
    // stand for in JSON.
    client_->Post("/api/recordings/save", R"({"filename":"a.csv","contents":"t\n"})",
                  "application/json");
    EXPECT_EQ(saved_contents_, "t\n");
}

// The fixture names no page folder, so the embedded copy answers; the title tells the real page
// from some other 200.
TEST_F(ServerTest, ServesThePageBuiltIntoTheProgram) {
    auto page = client_->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>Velquist</title>"), std::string::npos);
    auto missing = client_->Get("/nothing-here.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// The client sends the secret in each case, so host and origin alone decide. The host must name
// loopback with the server's own port, and an Origin, when sent, must match in scheme too: https,
// "null" and another site are all refused.
TEST_F(ServerTest, RefusesForeignHostsAndOrigins) {
    struct Case {
        std::string host, origin;
        int status;
    } cases[] = {
        {own_host(), "", 200},
        {"localhost:" + std::to_string(port_), "", 200},
        {own_host(), "http://" + own_host(), 200},
        {"attacker.example:" + std::to_string(port_), "", 403},
        {"127.0.0.1:1", "", 403},
        {own_host(), "http://attacker.example", 403},
        {own_host(), "null", 403},
        {own_host(), "https://" + own_host(), 403},
    };
    for (const auto& c : cases) {
        httplib::Headers headers{{"Host", c.host}};
        // An empty origin stands for a request without the header, not for one with a blank value.
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        auto response = client_->Post("/api/session/disconnect", headers, "", "text/plain");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status) << c.host << " " << c.origin;
    }
}

}  // namespace
}  // namespace vq
