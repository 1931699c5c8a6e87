// The connect as the page receives it: the session a simulated car gives,
// written into the connect answer. The connect itself is tested in session/.
#include <gtest/gtest.h>

#include "app/answers_json.h"
#include "base/url.h"
#include "session/connect.h"
#include "session/connect_test_support.h"
#include "sim/sim.h"
#include "transport/connection_profile.h"

namespace vq {
namespace {

// Takes the query text through the same three steps as a connect request and keeps the session in
// the slot afterwards, so a test can look at it or change it once the answer is made.
struct ConnectAnswering {
    explicit ConnectAnswering(std::string scenario)
        : devices(clock, sim::SimConfig{std::move(scenario), Millis{0}, {}, 1}) {}

    // A failure at either step is passed on unchanged and ends the run. The slot is dereferenced
    // only after connect_session succeeded, since an empty slot holds no session to read.
    Result<Json> run(const std::string& query) {
        auto profile = build_connection_profile(parse_form_urlencoded(query), devices);
        if (!profile) return std::unexpected(profile.error());
        auto attempt = connect_session(*profile, slot, devices, clock);
        if (!attempt) return std::unexpected(attempt.error());
        return connect_answer(*profile, *attempt, *slot);
    }

    // The order of these members matters: devices is built on clock, so clock has to come first.
    // Destruction runs the other way, so the session in the slot goes before the devices and the
    // clock.
    FakeClock clock;
    testing::SimDevices devices;
    std::optional<VehicleSession> slot;
};

TEST(ConnectAnswer, DefaultCarGivesTheFullSessionAnswer) {
    ConnectAnswering c("default");
    auto answer = c.run("port=/dev/ttyUSB0");
    ASSERT_TRUE(answer) << answer.error();
    const Json& a = *answer;

    // The expected VIN comes from the scenario's own description, so a change to the simulated car
    // needs no change here.
    EXPECT_EQ(a["vehicle"]["vin"], sim::describe_scenario("default").at("vin"));
    EXPECT_EQ(a["vehicle"]["protocol"], "OBD (SAE J1979), 2 ECU(s)");
    EXPECT_EQ(a["vehicle"]["ecuName"], "ELM327");
    EXPECT_EQ(a["vehicle"]["calibrationId"], "VX41CAL0007, VX41TCM0102");
    // One CVN for each ECU, joined in ECU order. Leading zeros are part of the value: 00C0FFEE
    // must not shrink to C0FFEE.
    EXPECT_EQ(a["vehicle"]["cvn"], "1A2B3C4D, 00C0FFEE");
    EXPECT_EQ(a["vehicle"]["ecus"][0],
              (Json{{"address", "7E8"},
                    {"calibrationIds", {"VX41CAL0007"}},
                    {"cvns", {"1A2B3C4D"}},
                    {"ecuName",
                     {{"acronym", "ECM"},
                      {"display", "Engine control (7E8)"},
                      {"name", "EngineControl"}}}}));
    EXPECT_EQ(a["modes"].size(), 10u);
    EXPECT_FALSE(a["adapters"].contains("adapters"));
    EXPECT_EQ(a["adapters"]["protocols"].size(), 9u);
    const Json& connection = a["connection"];
    EXPECT_EQ(connection["protocol"],
              (Json{{"id", "auto"}, {"elm", "0"}, {"name", "OBD (SAE J1979), 2 ECU(s)"}}));
    EXPECT_EQ(connection["port"], "/dev/ttyUSB0");
    // The query named no baud rate, so this is the default for the serial port, and it is sent as
    // text rather than as a number.
    EXPECT_EQ(connection["baud"], "38400");
    EXPECT_EQ(connection["active"], true);
    EXPECT_EQ(connection["autoEscalate"], true);
    EXPECT_EQ(connection["commandPlan"].size(), 7u);
    EXPECT_EQ(a["live"]["adapter"], (Json{{"busVoltage", 0.0},
                                          {"connected", true},
                                          {"protocol", "OBD (SAE J1979), 2 ECU(s)"},
                                          {"source", "ELM327"}}));
    // Only the length is fixed here, which keeps the check independent of the time itself.
    EXPECT_EQ(a["live"]["timestamp"].get<std::string>().size(), 24u);
    EXPECT_EQ(a["live"]["monitors"]["readinessPercent"], 0);
}

// An ECU that names nothing still appears, without calibration IDs or CVNs.
TEST(ConnectAnswer, TheBridgeIsTheLiveSourceAndUnnamedEcusKeepTheirAddress) {
    ConnectAnswering c("kline");
    auto kline = c.run("port=/dev/ttyUSB0");
    ASSERT_TRUE(kline) << kline.error();
    // A car that gives no identities still yields an array, so the page can walk it without a null
    // check.
    EXPECT_EQ((*kline)["vehicle"]["ecus"], Json::array());

    // Indexing the map adds 7E8 with an empty identity. The answer must then hold two empty arrays
    // and leave out ecuName altogether.
    c.slot->ecu_identities["7E8"] = {};
    EXPECT_EQ(identities_json(c.slot->ecu_identities),
              (Json{{{"address", "7E8"}, {"calibrationIds", Json::array()}, {"cvns", Json::array()}}}));

    ConnectAnswering bridge("default");
    // Over ethernet the port parameter carries host and TCP port instead of a device name.
    auto answer = bridge.run("adapter=pican2&transport=ethernet&port=127.0.0.1:30500");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["live"]["adapter"]["source"], "PiCAN2 Bridge");
    EXPECT_EQ((*answer)["connection"]["baud"], "500000");
}

}  // namespace
}  // namespace vq
