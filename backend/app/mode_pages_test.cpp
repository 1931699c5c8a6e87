/*
 * Runs read_mode_page against simulated cars and one scripted session, and checks both the
 * documents and the commands sent. The fixed and vehicle pages must leave the command log empty,
 * the code pages must agree with what the simulated car says about itself, and the live page must
 * cost one poll. Expected values come partly from literals and partly from the session or
 * simulator, so changes to a simulated car mostly carry through.
 */
#include "app/mode_pages.h"

#include <gtest/gtest.h>

#include "app/answers_json.h"
#include "app/live_answers_for_tests.h"
#include "obd/obd_test_support.h"

namespace vq {
namespace {

using Codes = std::vector<std::string>;

// Compares compact text, so member order and the "--" placeholders are fixed exactly. The last
// three cases are codes outside the list; "1" shows that a missing leading zero is not filled in.
TEST(ModePages, FixedPagesSendNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"02",
         R"({"frame":{"coolantTemp":"--","dtc":"Unavailable","engineLoad":"--","fuelSystem":"--","rpm":"--","speed":"--"},"mode":"02","title":"Freeze Frame Data"})"},
        {"04",
         R"({"available":true,"locked":false,"mode":"04","title":"Clear/Reset Emission Data"})"},
        {"05", R"({"mode":"05","sensors":[],"title":"Oxygen Sensor Monitoring"})"},
        {"06", R"({"mode":"06","tests":[],"title":"On-board Monitoring Tests"})"},
        {"08", R"({"controls":[],"mode":"08","title":"Control Operation"})"},
        {"0B", R"({"error":"Unsupported J1979 mode"})"},
        {"FF", R"({"error":"Unsupported J1979 mode"})"},
        {"1", R"({"error":"Unsupported J1979 mode"})"},
    };
    auto s = testing::open_sim_session("default");
    for (const auto& [code, page] : cases) {
        SCOPED_TRACE(code);
        auto answer = read_mode_page(s->session, testing::shipped_catalog(), code);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(to_compact_text(*answer), page);
    }
    // Checked once after the loop on the shared session, so a command sent by any of the cases
    // fails the test.
    EXPECT_EQ(s->commands(), Codes{});
}

TEST(ModePages, CodePagesListEveryEcusCodesOnce) {
    struct Case {
        std::string code, mode, title, list;
    };
    // The third case asks with "0a" and expects "0A" back, which covers the upper-casing. The last
    // field names the member of the simulator's description that holds the codes.
    const std::vector<Case> cases = {
        {"03", "03", "Stored Diagnostic Trouble Codes", "confirmed"},
        {"07", "07", "Pending Diagnostic Trouble Codes", "pending"},
        {"0a", "0A", "Permanent Diagnostic Trouble Codes", "permanent"},
    };
    auto s = testing::open_sim_session("many-dtcs");
    const Json facts = s->sim.car->describe();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Codes expected;
        for (const auto& ecu : facts["ecus"])
            for (const auto& code : ecu[c.list]) expected.push_back(code);
        // The expected list is the union over all ECUs. It is sorted first because std::unique
        // drops just adjacent duplicates; a code held by two ECUs then appears once. Comparing
        // whole documents also requires the answer itself to be in sorted order.
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        auto answer = read_mode_page(s->session, testing::shipped_catalog(), c.code);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(
            *answer,
            (Json{{"dtcs", trouble_codes_json(expected)}, {"mode", c.mode}, {"title", c.title}}));
    }
    // The K-line car has no Mode 0A: NO DATA is an empty page.
    auto kline = testing::open_sim_session("kline");
    auto permanent = read_mode_page(kline->session, testing::shipped_catalog(), "0A");
    ASSERT_TRUE(permanent) << permanent.error();
    EXPECT_EQ(permanent->at("dtcs"), Json::array());
    // A read that gets no answer must fail the page, unlike NO DATA above, which gives an empty
    // list.
    auto failing = testing::ScriptedSession({{"07", testing::NO_ANSWER}});
    auto failed = read_mode_page(failing.session, testing::shipped_catalog(), "07");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "ELM327 timeout for command 07");
}

TEST(ModePages, VehicleInformationIsTheConnectsAndLiveDataTheSnapshots) {
    auto s = testing::open_sim_session("default");
    // Changed after the session is open, so these values can appear on the page only if it reads
    // the session's information and not the car.
    s->session.info.vin = "1VXSD41A5R0100001";
    s->session.info.calibration_id = "VX41CAL0007";
    auto vehicle = read_mode_page(s->session, testing::shipped_catalog(), "09");
    ASSERT_TRUE(vehicle) << vehicle.error();
    // The protocol is spliced in from the session, so the test does not depend on which one the
    // simulated car uses.
    EXPECT_EQ(
        to_compact_text(*vehicle),
        R"({"mode":"09","title":"Vehicle Information","vehicle":{"calibrationId":"VX41CAL0007",)"
        R"("cvn":"Unavailable","ecuName":"ELM327","fuelType":"Unknown","protocol":")" +
            s->session.info.protocol + R"(","standard":"OBD-II","vin":"1VXSD41A5R0100001"}})");
    // Has to come before the Mode 01 read below, which does send commands on the same session.
    EXPECT_EQ(s->commands(), Codes{});

    auto live = read_mode_page(s->session, testing::shipped_catalog(), "01");
    ASSERT_TRUE(live) << live.error();
    EXPECT_EQ(live->at("mode"), "01");
    EXPECT_EQ(live->at("title"), "Current Powertrain Data");
    // The full shipped catalog is expected here, whatever the simulated car supports.
    EXPECT_EQ(live->at("supportedPids"), Json(testing::shipped_catalog().codes()));
    EXPECT_EQ(live->at("ecus").size(), 2u);
    EXPECT_EQ(live->at("pids"), live->at("ecus")[0]["pids"]);
    EXPECT_EQ(live->at("monitors")["readinessPercent"], 0);
    // The six are mode, title, supportedPids, ecus, pids and monitors; another member carried over
    // from the live answer would break the count.
    EXPECT_EQ(live->size(), 6u);
    // One live poll: the first candidate.
    EXPECT_EQ(testing::commands_starting(s->commands(), "0101"), Codes{"0101"});
}

}  // namespace
}  // namespace vq
