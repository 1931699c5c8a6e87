// The OBD handlers behind the real routers, on a session opened by the real
// connect against the simulated car (demo devices, FakeClock): what a page
// sees through api_get and api_post, watchdog included.
#include <gtest/gtest.h>

#include "app/api_router.h"
#include "app/backend_handlers.h"
#include "app/failure_answers.h"
#include "base/log.h"
#include "session/session_texts.h"
#include "sim/demo_device_provider.h"
#include "transport/fake_devices_for_tests.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// Holds one simulated car, the handlers wired to it and the backend state. A test may call
// connect() more than once; each call replaces the car and the handlers but keeps the clock, the
// catalog and the state.
class ObdApi : public ::testing::Test {
protected:
    // The ASSERT_ macros need a void function and return only from this helper. A failed connect
    // is therefore reported as a failure, but the test that called it still goes on.
    void connect(std::string scenario, std::string query) {
        state_.session.reset();  // its link may belong to the previous simulated car
        sim::SimConfig config;
        config.scenario = std::move(scenario);
        demo_ = std::make_unique<sim::DemoDeviceProvider>(machine_, clock_, config);
        // The handlers hold a reference to *demo_, so they are made again whenever a new provider
        // replaces the old one.
        handlers_ = make_api_handlers(clock_, *demo_, catalog_);
        auto connected = route_get(state_, handlers_, "/api/session?" + query);
        ASSERT_TRUE(connected) << connected.error();
        ASSERT_TRUE(state_.session);
    }
    // Calls the router directly, with no command bridge, lock or worker thread in between, and
    // gives the answer as a document whose members can be looked up.
    Result<Json> get(std::string_view path) {
        return as_document(route_get(state_, handlers_, path));
    }
    Result<Json> post(std::string_view path) {
        return as_document(route_post(state_, handlers_, path));
    }

    // Members are destroyed from the last to the first, so state_ and its session go before the
    // handlers, the simulated car and the clock they refer to.
    FakeClock clock_;
    PidCatalog catalog_{{}, std::string(built_in_catalog_text())};
    testing::FakeDeviceProvider machine_;
    std::unique_ptr<sim::DemoDeviceProvider> demo_;
    ApiHandlers handlers_;
    BackendState state_;
};

const std::string USB_ELM327 =
    std::string("adapter=elm327&transport=usb&port=") + sim::DemoDeviceProvider::USB_PORT;

// Checks one telling member per route instead of whole bodies, then a few exact values.
TEST_F(ObdApi, EveryRouteAnswersFromTheCar) {
    connect("default", USB_ELM327);
    const std::vector<std::pair<std::string, std::string>> gets = {
        {"/api/live", "supportedPids"},    {"/api/live/next?ecu=7E9&pids=010D", "queryPid"},
        {"/api/diagnostics", "catalog"},   {"/api/raw/scan", "diagnostics"},
        {"/api/mode/01", "supportedPids"}, {"/api/mode/0a", "dtcs"},
        {"/api/mode/09", "vehicle"},
    };
    for (const auto& [path, member] : gets) {
        SCOPED_TRACE(path);
        auto answer = get(path);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_TRUE(answer->contains(member)) << *answer;
    }
    EXPECT_EQ(get("/api/live/next?ecu=7E9&pids=010D")->at("pids")[0]["id"], "010D");
    EXPECT_EQ(get("/api/mode/09")->at("vehicle")["vin"], "1VXSD41A5R0100001");

    // Clearing acts on the simulated car, so it comes after the other reads. The diagnostics read
    // that follows must then report `mil` as false.
    auto cleared = post("/api/mode/04/clear");
    ASSERT_TRUE(cleared) << cleared.error();
    // Comparing text instead of documents also fixes the member order and the compact form.
    EXPECT_EQ(
        to_compact_text(*cleared),
        R"({"acknowledged":["7E8","7E9"],"message":"Emission-related DTCs cleared.","ok":true,"refused":[]})");
    EXPECT_EQ(get("/api/diagnostics")->at("ecus")[0]["monitors"]["mil"], false);
}

// What the dashboard shows beyond the live table: the link's transport, the
// odometer, and the monitor and fuel-system status rows of the PID list.
TEST_F(ObdApi, EveryListedPidIsReadableAndTheDashboardFieldsHaveASource) {
    connect("default", USB_ELM327);
    auto live = get("/api/live");
    ASSERT_TRUE(live) << live.error();
    EXPECT_EQ(live->at("obd")["transport"], "USB serial");

    // Asks for the PIDs that the first ECU lists, one per request, so an answer must hold exactly
    // one row with a value. The requests name 7E8, which relies on that ECU being first in the
    // list.
    for (const auto& code : live->at("ecus")[0]["supportedPids"]) {
        const std::string pid = code.get<std::string>();
        SCOPED_TRACE(pid);
        auto next = get("/api/live/next?ecu=7E8&pids=" + pid);
        ASSERT_TRUE(next) << next.error();
        ASSERT_EQ(next->at("pids").size(), 1u);
        EXPECT_FALSE(next->at("pids")[0]["value"].is_null());
    }
    auto odometer = get("/api/live/next?ecu=7E8&pids=01A6");
    ASSERT_TRUE(odometer) << odometer.error();
    const Json& row = odometer->at("pids")[0];
    EXPECT_EQ(row["name"], "Odometer");
    EXPECT_EQ(row["unit"], "km");
    // Only a lower bound is checked, so the test does not depend on the exact reading.
    EXPECT_GT(row["value"].get<double>(), 48000.0);
}

// Raw scan and mode read report the silence but keep the session, while the plain live read
// reports it and drops the session. That is why /api/live is asked last: after it there is no
// session left for the others.
TEST_F(ObdApi, TheWatchdogEndsTheSessionOnlyThroughLiveData) {
    connect("default", USB_ELM327);
    // A good read before the silence shows that the failures below come from the silent car and
    // the advanced clock. Moving the fake clock by ten seconds takes no real time.
    ASSERT_TRUE(get("/api/live"));
    demo_->car()->set_silent(true);
    clock_.advance(10s);

    const std::string timeout = std::string(WATCHDOG_TEXT);
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"/api/raw/scan", "Raw scan failed"},
        {"/api/mode/01", "Mode read failed"},
    };
    for (const auto& [path, title] : kept) {
        SCOPED_TRACE(path);
        auto failed = get(path);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failure_answer(failed.error()),
                  (Json{{"details", timeout}, {"error", title}, {"kind", "ecu_silent"}}));
        EXPECT_TRUE(state_.session);
    }
    // The incremental read never checks: it answers without a value.
    auto next = get("/api/live/next");
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->at("pids"), Json::array());

    // Capturing starts just before the read that ends the session. Comparing the whole list then
    // proves that exactly one disconnect line was written.
    log::LogCapture log;
    auto ended = get("/api/live");
    ASSERT_FALSE(ended);
    EXPECT_EQ(failure_answer(ended.error()),
              (Json{{"details", timeout}, {"error", "Live read failed"}, {"kind", "ecu_silent"}}));
    EXPECT_FALSE(state_.session);
    // The watchdog's end is logged as a disconnect is.
    EXPECT_EQ(log.lines_starting("[Velquist][session] disconnected"),
              std::vector<std::string>{"[Velquist][session] disconnected had_session=true"});
    // The next read fails for want of a session, with a text of its own and no longer with the
    // watchdog's.
    auto after = get("/api/live");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text, NO_SESSION_TEXT);
}

// Reads the same scenario twice, first through the USB adapter and then through the paired bridge.
// connect() drops the first session and builds a fresh car, so the two answers come from separate
// runs.
TEST_F(ObdApi, ABridgeSessionReadsTheSameCodesAsAnElm327Session) {
    connect("many-dtcs", USB_ELM327);
    auto through_elm327 = get("/api/diagnostics");
    ASSERT_TRUE(through_elm327) << through_elm327.error();
    connect("many-dtcs", "adapter=pican2&transport=bluetooth");
    ASSERT_EQ(state_.session->link.adapter, AdapterKind::pican2);
    auto through_bridge = get("/api/diagnostics");
    ASSERT_TRUE(through_bridge) << through_bridge.error();
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(through_bridge->at("ecus")[i]["dtcs"], through_elm327->at("ecus")[i]["dtcs"]);
    // Equality alone would also hold if both lists were empty or wrong in the same way, so one
    // list is spelled out with its codes and descriptions.
    EXPECT_EQ(
        through_bridge->at("ecus")[1]["dtcs"]["pending"],
        Json::parse(R"([{"code":"B1A0B","description":"B1xxx: manufacturer-specific body code"},)"
                    R"({"code":"C0035","description":"C00xx: generic chassis code"},)"
                    R"({"code":"P0841","description":)"
                    R"("Transmission fluid pressure sensor or switch A range or performance"}])"));
    // The paired bridge is simulated in-process; nothing went to the network.
    EXPECT_TRUE(machine_.tcp_opens.empty());
}

}  // namespace
}  // namespace vq
