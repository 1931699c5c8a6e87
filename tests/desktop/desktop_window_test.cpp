// The desktop program on an X server of its own (Xvfb): the window as the X
// server sees it, the page's command bridge driven by scripts the program
// runs in its page (velquist --test-script), the pointer on the page's title
// bar, and the program ending with its window. Each case starts velquist
// with a fresh home folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>  // mkdtemp

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/backend_handlers.h"
#include "app/command_bridge.h"
#include "app/devices.h"
#include "app/failure_answers.h"
#include "app/recording_commands.h"
#include "app/vin_service.h"
#include "base/clock.h"
#include "e2e/programs.h"
#include "virtual_display.h"

namespace vq::desktop_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::scaled;

const fs::path SCRIPTS = VQ_DESKTOP_TEST_SCRIPTS;
constexpr auto WINDOW_WAIT = 30s;
constexpr auto SCRIPT_WAIT = 60s;
// How long the window manager stand-in and the program may take to follow a
// gesture: far longer than either needs, even on a machine busy with other
// work (the waits end as soon as the change is seen).
constexpr auto WINDOW_CHANGE_WAIT = 15s;

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The same command table `velquist serve --demo` answers with, for the
// answers the bridge must give unchanged.
class ServeAnswers {
public:
    ServeAnswers()
        : devices_(make_device_provider(real_clock(), true)),
          catalog_(make_program_catalog(real_clock())),
          bridge_(make_shared_state(), make_api_handlers(real_clock(), *devices_, *catalog_), pool_,
                  windows_, make_recording_commands()) {}

    Result<Json> call(std::string_view command, const Json& arguments) {
        return bridge_.call(command, arguments);
    }

private:
    std::unique_ptr<DeviceProvider> devices_;
    std::unique_ptr<PidCatalog> catalog_;
    WorkerPool pool_{1};
    NoWindowHost windows_;
    CommandBridge bridge_;
};

// A web server on loopback that counts what reaches it. As a stand-in for
// the VIN decoding service it answers like the public one, open to pages of
// any origin.
class ProbeServer {
public:
    ProbeServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests_;
            if (request.path.starts_with("/api/vehicles/DecodeVinValues/")) {
                std::lock_guard lock(mutex_);
                origins_.push_back(request.get_header_value("Origin"));
                response.set_header("Access-Control-Allow-Origin", "*");
                response.set_content(R"({"Results":[{"Make":"VELQUIST TEST"}]})",
                                     "application/json");
                return;
            }
            response.set_content("<p>not the program's page</p>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ProbeServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return origin() + "/"; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }
    // The Origin header of every VIN lookup.
    std::vector<std::string> lookup_origins() const {
        std::lock_guard lock(mutex_);
        return origins_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::atomic<int> requests_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> origins_;
    std::thread thread_;
};

class DesktopWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists("/usr/bin/Xvfb")) {
            skip_reason_ = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        auto display = VirtualDisplay::start(1600, 1000);
        if (!display) {
            skip_reason_ = display.error().text;
            return;
        }
        display_ = std::move(*display);
    }
    static void TearDownTestSuite() { display_.reset(); }

    void SetUp() override {
        if (!display_) GTEST_SKIP() << skip_reason_;
        std::string pattern = (fs::temp_directory_path() / "vq-desktop-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
    }
    void TearDown() override {
        if (!home_.empty()) fs::remove_all(home_);
    }

    // velquist with `options`, running scripts/<script> after `const TEST = test;`.
    Result<ChildProcess> start_window(const std::string& script, const Json& test,
                                      std::vector<std::string> options) {
        const fs::path script_file = home_ / "test-script.js";
        std::ofstream(script_file) << "const TEST = " << test.dump() << ";\n"
                                   << read_file(SCRIPTS / script);
        use_session_environment(*display_, home_.string());
        std::vector<std::string> argv{e2e::velquist_program()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"--test-script", script_file.string()});
        return ChildProcess::start(argv);
    }

    // The script's answer: it returns JSON text, printed as a JSON string.
    Result<Json> script_answer(ChildProcess& window) {
        const auto deadline = SteadyClock::now() + scaled(SCRIPT_WAIT);
        for (;;) {
            auto line = window.read_line(deadline);
            if (!line)
                return fail(FailureKind::system,
                            line.error().text + "; standard error: " + window.error_output());
            if (line->starts_with("velquist-test-failure "))
                return fail(FailureKind::system, "the script failed: " + *line +
                                                     "; standard error: " + window.error_output());
            if (!line->starts_with("velquist-test-result ")) continue;
            const Json printed = Json::parse(line->substr(21), nullptr, false);
            if (!printed.is_string())
                return fail(FailureKind::system, "the script returned no JSON text: " + *line);
            const Json seen = Json::parse(printed.get<std::string>(), nullptr, false);
            if (seen.is_discarded())
                return fail(FailureKind::system, "the script's text is no JSON: " + *line);
            return seen;
        }
    }

    Result<TopLevel> main_window() {
        return display_->wait_for_window("Velquist", SteadyClock::now() + scaled(WINDOW_WAIT));
    }

    static inline std::unique_ptr<VirtualDisplay> display_;
    static inline std::string skip_reason_;
    fs::path home_;
};

TEST_F(DesktopWindow, OpensWithItsSettingsAndAnswersThroughTheBridgeAsServeWould) {
    const std::string contents =
        "Time,Engine speed\r\n0.000,812\r\n\"a, \"\"quoted\"\" cell\",1\r\n";
    ProbeServer vin_service;
    ProbeServer elsewhere;
    const Json test{{"session", e2e::elm327_serial_session("/dev/ttyUSB-sim0")},
                    {"recording", "obd-live-data-desktop.csv"},
                    {"download", "obd-live-data-download.csv"},
                    {"contents", contents},
                    {"elsewhere", elsewhere.url()}};
    auto window = start_window("bridge.js", test, {"--demo", "--vin-service", vin_service.url()});
    ASSERT_TRUE(window) << window.error();

    auto top = main_window();
    ASSERT_TRUE(top) << top.error() << "; standard error: " << window->error_output();
    EXPECT_EQ(top->class_name, "app.velquist.scan");
    EXPECT_EQ(top->width, 1180);
    EXPECT_EQ(top->height, 780);
    EXPECT_FALSE(top->decorated) << "the page draws the title bar";
    EXPECT_TRUE(top->has_icon);

    auto seen = script_answer(*window);
    ASSERT_TRUE(seen) << seen.error();
    // The page reaches the VIN service it was given, and no other web server.
    EXPECT_EQ((*seen)["vinService"], vin_service.origin());
    EXPECT_EQ((*seen)["vinLookup"], "VELQUIST TEST") << *seen;
    EXPECT_EQ(vin_service.lookup_origins(), std::vector<std::string>{"velquist://app"});
    EXPECT_TRUE((*seen)["elsewhere"].get<std::string>().starts_with("refused")) << *seen;
    EXPECT_EQ(elsewhere.requests(), 0);

    // The page's files with their types, and the page with its policy.
    const Json& served = (*seen)["served"];
    const auto file = [](int status, const char* type, Json policy) {
        return Json{{"nosniff", "nosniff"}, {"policy", policy}, {"status", status}, {"type", type}};
    };
    EXPECT_EQ(served["page"], file(200, "text/html; charset=utf-8",
                                   page_security_policy(*parse_vin_service(vin_service.url()))));
    EXPECT_EQ(served["script"], file(200, "text/javascript; charset=utf-8", nullptr));
    EXPECT_EQ(served["style"], file(200, "text/css; charset=utf-8", nullptr));
    EXPECT_EQ(served["missing"], file(404, "text/plain; charset=utf-8", nullptr));
    EXPECT_GT((*seen)["styleRules"], 0) << "the style sheet did not apply";
    EXPECT_EQ((*seen)["status"], (Json{{"value", "\"Velquist scanner backend ready v0.1.72\""}}));

    // Successes arrive as the same JSON text, member order included, and
    // failures as the same failure object.
    ServeAnswers serve;
    const auto adapters = serve.call("api_get", Json{{"path", "/api/adapters"}});
    ASSERT_TRUE(adapters);
    EXPECT_EQ((*seen)["adapters"]["value"], to_compact_text(*adapters));
    struct Refusal {
        const char* seen_as;
        std::string command;
        Json arguments;
    };
    for (const Refusal& refusal : {
             Refusal{"unknownCommand", "no_such_command", Json::object()},
             Refusal{"missingArgument", "api_get", Json::object()},
         }) {
        const auto expected = serve.call(refusal.command, refusal.arguments);
        ASSERT_FALSE(expected) << refusal.seen_as;
        EXPECT_EQ((*seen)[refusal.seen_as],
                  (Json{{"failure", failure_answer(expected.error())}, {"failureType", "object"}}));
    }
    // The window answers /api/app-info from the same route table as serve.
    EXPECT_EQ(Json::parse((*seen)["appInfo"]["value"].get<std::string>()),
              app_info_answer(*parse_vin_service(vin_service.url())));

    // The demo car, connected and read through the bridge.
    ASSERT_TRUE((*seen)["connect"].contains("value")) << (*seen)["connect"];
    const Json session = Json::parse((*seen)["connect"]["value"].get<std::string>());
    auto facts = e2e::describe_scenario("default");
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(session["vehicle"]["vin"], (*facts)["vin"]);
    const Json& live = (*seen)["live"];
    ASSERT_TRUE(live.is_object()) << "no engine speed in six polls: " << *seen;
    EXPECT_TRUE(live["value"].is_number()) << live;
    EXPECT_NE(live["display"], "") << live;

    // Recordings through the commands, and the browser download beside them.
    const fs::path downloads = home_ / "Downloads";
    EXPECT_EQ((*seen)["save"],
              (Json{{"value", Json((downloads / "obd-live-data-desktop.csv").string()).dump()}}));
    EXPECT_NE((*seen)["list"].dump().find("obd-live-data-desktop.csv"), std::string::npos)
        << (*seen)["list"];
    EXPECT_EQ((*seen)["read"], (Json{{"value", Json(contents).dump()}}));
    const fs::path downloaded = downloads / "obd-live-data-download.csv";
    const auto give_up = SteadyClock::now() + scaled(10s);
    while (read_file(downloaded) != contents && SteadyClock::now() < give_up)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_file(downloaded), contents) << window->error_output();

    // A termination request closes the window, and the program ends with it.
    const auto ended = window->stop(scaled(10s));
    EXPECT_TRUE(ended.clean()) << ended.describe() << "; " << window->error_output();
}

TEST_F(DesktopWindow, OnlyTheProgramsOwnPageReachesTheBridgeAndTheTitleBarMovesTheWindow) {
    ProbeServer probe;
    const Json test{{"probe", probe.url()}, {"externalLink", "https://example.org/velquist-help"}};
    auto window = start_window("isolation.js", test, {"--demo"});
    ASSERT_TRUE(window) << window.error();
    auto top = main_window();
    ASSERT_TRUE(top) << top.error() << "; standard error: " << window->error_output();
    auto seen = script_answer(*window);
    ASSERT_TRUE(seen) << seen.error();

    EXPECT_TRUE((*seen)["stayed"]) << *seen;
    EXPECT_EQ((*seen)["popup"], "none");
    // Reports name only the origin of a refused address from elsewhere.
    const std::string probe_origin = probe.url().substr(0, probe.url().size() - 1);
    EXPECT_EQ((*seen)["refusedFrames"], Json::array({probe_origin})) << *seen;
    EXPECT_EQ((*seen)["sandboxReport"], "none") << *seen;
    EXPECT_EQ(
        (*seen)["forgedAnswer"],
        R"({"failure":{"error":"Velquist bridge: refused a call from outside the program's page",)"
        R"("kind":"denied"},"ok":false})");
    EXPECT_EQ(probe.requests(), 0);
    EXPECT_NE(window->error_output().find("refused to navigate to " + probe.url()),
              std::string::npos)
        << window->error_output();

    // A hand on the page: a click on a web link asks for the browser (which
    // test mode does not start) and leaves the page where it is.
    const auto at = [&](const Json& point) {
        return Point{top->x + point["x"].get<int>(), top->y + point["y"].get<int>()};
    };
    display_->click(at((*seen)["link"]), 1);
    const std::string asked = "test mode: not opening https://example.org/velquist-help";
    const auto give_up = SteadyClock::now() + scaled(WINDOW_CHANGE_WAIT);
    while (window->error_output().find(asked) == std::string::npos && SteadyClock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(window->error_output().find(asked), std::string::npos) << window->error_output();

    // Dragging the title bar moves the window; dragging from its button does not.
    const Point bar = at((*seen)["titleBar"]);
    display_->drag(bar, {bar.x + 120, bar.y + 60});
    const TopLevel moved = display_->wait_until(top->id, SteadyClock::now() + WINDOW_CHANGE_WAIT,
                                                [&](const TopLevel& w) { return w.x != top->x; });
    EXPECT_EQ(moved.x, top->x + 120);
    EXPECT_EQ(moved.y, top->y + 60);
    const Point button{moved.x + (*seen)["button"]["x"].get<int>(),
                       moved.y + (*seen)["button"]["y"].get<int>()};
    display_->drag(button, {button.x - 200, button.y + 100});
    auto after_button = display_->window(top->id);
    ASSERT_TRUE(after_button);
    EXPECT_EQ(after_button->x, moved.x);
    EXPECT_EQ(after_button->y, moved.y);

    // A double click on the title bar maximises, another restores.
    const Point moved_bar{moved.x + 400, moved.y + 19};
    display_->click(moved_bar, 2);
    const TopLevel maximized =
        display_->wait_until(top->id, SteadyClock::now() + WINDOW_CHANGE_WAIT,
                             [](const TopLevel& w) { return w.maximized; });
    EXPECT_TRUE(maximized.maximized);
    EXPECT_EQ(maximized.width, display_->width());
    EXPECT_EQ(maximized.height, display_->height());
    // Apart by more than the double-click time, or the page would count on
    // to a third and fourth click.
    std::this_thread::sleep_for(1s);
    display_->click({400, 19}, 2);
    const TopLevel restored = display_->wait_until(top->id, SteadyClock::now() + WINDOW_CHANGE_WAIT,
                                                   [](const TopLevel& w) { return !w.maximized; });
    EXPECT_FALSE(restored.maximized) << window->error_output();
    EXPECT_EQ(restored.width, 1180);
    EXPECT_EQ(restored.height, 780);

    const auto ended = window->stop(scaled(10s));
    EXPECT_TRUE(ended.clean()) << ended.describe() << "; " << window->error_output();
}

TEST_F(DesktopWindow, WindowCommandsAnswerWhileASlowConnectHoldsTheStateLock) {
    // Every adapter answer a second late: the connect holds the lock for
    // well over ten seconds.
    auto sim = e2e::SimProcess::start({.latency_ms = 1000});
    ASSERT_TRUE(sim) << sim.error();
    const Json test{{"session", e2e::elm327_tcp_session(sim->elm327_endpoint())}};
    auto window = start_window("slow_connect.js", test, {});
    ASSERT_TRUE(window) << window.error();
    auto seen = script_answer(*window);
    ASSERT_TRUE(seen) << seen.error();

    EXPECT_TRUE((*seen)["maximizeAnsweredDuringConnect"]) << *seen;
    EXPECT_TRUE((*seen)["maximizedInTime"]) << *seen;
    EXPECT_EQ((*seen)["maximized"],
              (Json{{"height", display_->height()}, {"width", display_->width()}}));
    EXPECT_TRUE((*seen)["restoredInTime"]) << *seen;
    EXPECT_EQ((*seen)["restored"], (*seen)["before"]);
    EXPECT_EQ((*seen)["before"], (Json{{"height", 780}, {"width", 1180}}));
    EXPECT_EQ((*seen)["status"], "Velquist scanner backend ready v0.1.72");
    EXPECT_TRUE((*seen)["recordingsAnswered"]) << *seen;
    EXPECT_TRUE((*seen)["connectStillRunning"]) << *seen;
    EXPECT_NE((*seen)["pollRefused"].get<std::string>().find("Connect in progress"),
              std::string::npos)
        << *seen;

    // window_close ends the program at once, with the connect still holding
    // the lock: nothing waits for it.
    const auto give_up = SteadyClock::now() + scaled(5s);
    while (window->running() && SteadyClock::now() < give_up) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(window->running()) << "still running after window_close";
    const auto ended = window->stop(1s);
    EXPECT_TRUE(ended.clean()) << ended.describe() << "; " << window->error_output();
}

}  // namespace
}  // namespace vq::desktop_test
