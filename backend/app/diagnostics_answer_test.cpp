/*
 * Checks what a diagnostics read answers and which commands it sends to get there. Simulated cars
 * supply facts from which the expected answer is rebuilt, while scripted sessions supply exact
 * adapter lines for failures and malformed replies. The expectation uses the same evaluation and
 * formatting helpers as the program, so these cases test the reading and assembling of data, and
 * literal values in the scripted cases pin the content. Freeze frames are compared apart from the
 * rest, and the final case covers the raw scan that joins live data and diagnostics.
 */
#include "obd/diagnostics.h"

#include <gtest/gtest.h>

#include "app/answers_json.h"
#include "app/backend_handlers.h"
#include "app/live_answers_for_tests.h"
#include "obd/monitor_status.h"
#include "obd/obd_test_support.h"

namespace vq {
namespace {

using testing::Adapter;
using Codes = std::vector<std::string>;

// Builds the element one ECU should have from the car's facts. It assumes complete code reads and
// leaves out freezeFrame, so a caller has to remove that key from the real answer before comparing
// whole elements.
Json expected_element(const Json& ecu) {
    const std::string bytes = ecu["monitorStatus"];
    std::uint8_t b[4];
    // The status is eight hex digits without separators, two for each byte: "81076504" gives 81,
    // 07, 65 and 04, with i = 2 taking the characters at 4 and 5. The parsed byte is dereferenced
    // unchecked, so the fact must be valid hex.
    for (int i = 0; i < 4; ++i)
        b[i] = *text::parse_hex_byte(std::string_view(bytes).substr(i * 2, 2));
    const MonitorStatus status = evaluate_monitor_status(b[0], b[1], b[2], b[3]);
    const Json monitors = to_json(status);
    const Codes confirmed = ecu["confirmed"], pending = ecu["pending"],
                permanent = ecu["permanent"];
    const std::string address = ecu["address"];
    return {{"address", address},
            {"codesIncomplete", false},
            {"diagnosticValues",
             diagnostic_values(status, plain_trouble_codes(confirmed), plain_trouble_codes(pending),
                               plain_trouble_codes(permanent))},
            {"dtcs",
             {{"confirmed", trouble_codes_json(confirmed)},
              {"pending", trouble_codes_json(pending)},
              {"permanent", trouble_codes_json(permanent)}}},
            {"label", "ECU " + address},
            {"monitors", monitors}};
}

// ECUs keep the order of the car's facts, and since JSON arrays compare by position, the answer
// must list them in that order too.
Json expected_answer(const Json& facts) {
    Json ecus = Json::array();
    for (const auto& ecu : facts["ecus"]) ecus.push_back(expected_element(ecu));
    return {{"catalog",
             {{"contractId", "diagnostic-right-pane-mode01-03"},
              {"title", "Diagnostic Right Pane Contract"}}},
            {"ecus", ecus}};
}

// One fault line on the status or a code read is asked again: the answer is
// the car's, with every ECU and every code, and no marked line is decoded.
TEST(ReadDiagnostics, OneFaultLineIsAskedAgainAndNoEcuIsDropped) {
    // Each case pairs the injected faults with the full command list expected. A command hit by
    // one fault appears twice in a row, and "03+0A" spoils both reads, so each of them is repeated
    // on its own.
    const std::vector<std::pair<std::vector<std::string>, Codes>> cases = {
        {{"error-once=0101"}, {"0101", "0101", "03", "07", "0A"}},
        {{"error-once=03+0A"}, {"0101", "03", "03", "07", "0A", "0A"}},
        {{"error-once=07"}, {"0101", "03", "07", "07", "0A"}},
        {{"corrupt-once=0101"}, {"0101", "0101", "03", "07", "0A"}},
        {{"corrupt-once=03+07"}, {"0101", "03", "03", "07", "07", "0A"}},
    };
    for (const auto& [faults, commands] : cases) {
        SCOPED_TRACE(faults.front());
        // A new session for each case, so neither a fault nor a recorded command carries over to
        // the next.
        auto s = testing::open_sim_session("default", Adapter::elm327, faults);
        auto answer = testing::diagnostics_of(s->session);
        ASSERT_TRUE(answer) << answer.error();
        // Freeze frames have their own cases; here the codes and the status count.
        for (auto& ecu : (*answer)["ecus"]) ecu.erase("freezeFrame");
        EXPECT_EQ(*answer, expected_answer(s->sim.car->describe()));
        // The freeze-frame reads (service 02) follow the code reads.
        Codes asked = s->commands();
        std::erase_if(asked, [](const std::string& c) { return c.starts_with("02"); });
        EXPECT_EQ(asked, commands);
    }
}

// Codes that stay unreadable are no clean bill of health: the ECU whose
// status counts codes says they could not be read completely.
TEST(ReadDiagnostics, CodesThatStayUnreadableAreFlaggedIncomplete) {
    // The fault never clears, so 03 is sent three times in all before the read gives up on it. The
    // pending and permanent reads still follow, and the answer as a whole succeeds.
    auto s = testing::open_sim_session("default", Adapter::elm327, {"error-always=03"});
    auto answer = testing::diagnostics_of(s->session);
    ASSERT_TRUE(answer) << answer.error();
    const Json facts = s->sim.car->describe();
    ASSERT_EQ(answer->at("ecus").size(), facts["ecus"].size());
    bool some_flagged = false;
    for (const auto& ecu : answer->at("ecus")) {
        SCOPED_TRACE(ecu["address"].get<std::string>());
        // The count comes from the monitor status, which was read without trouble. An ECU
        // announcing zero codes has lost nothing and stays unflagged, even though its 03 answer
        // was unreadable as well.
        const int announced = ecu["monitors"]["dtcCount"];
        EXPECT_TRUE(ecu["dtcs"]["confirmed"].empty());
        EXPECT_EQ(ecu["codesIncomplete"], announced > 0);
        some_flagged = some_flagged || announced > 0;
    }
    // Without this the loop would also pass on a car where no ECU announces a code, and the flag
    // would never have been tested as true.
    EXPECT_TRUE(some_flagged);
    EXPECT_EQ(s->commands(), (Codes{"0101", "03", "03", "03", "07", "0A"}));
}

// Runs the same comparison over CAN with short and long addresses, K-line and J1850 cars, so the
// answer's shape must not depend on the protocol underneath.
TEST(ReadDiagnostics, EveryEcuWithItsMonitorsAndCodesAsTheCarHasThem) {
    const std::vector<std::pair<std::string, Adapter>> cases = {
        {"default", Adapter::elm327},   {"default", Adapter::bridge},
        {"many-dtcs", Adapter::elm327}, {"can29", Adapter::elm327},
        {"diesel", Adapter::bridge},    {"kline", Adapter::elm327},
        {"kwp", Adapter::elm327},       {"j1850-pwm", Adapter::elm327},
        {"j1850-vpw", Adapter::elm327},
    };
    for (const auto& [scenario, adapter] : cases) {
        SCOPED_TRACE(scenario);
        auto s = testing::open_sim_session(scenario, adapter);
        auto answer = testing::diagnostics_of(s->session);
        ASSERT_TRUE(answer) << answer.error();
        const Json facts = s->sim.car->describe();
        // These elements have no freeze frame. The loop below checks each frame against the facts
        // and erases it, after which the whole answer can be compared at once.
        Json ecus = Json::array();
        for (const auto& ecu : facts["ecus"]) ecus.push_back(expected_element(ecu));
        // Each ECU's freeze frame: the code that stored it and every value it holds.
        for (std::size_t i = 0; i < facts["ecus"].size(); ++i) {
            Json& read = answer->at("ecus")[i];
            const Json& stored = facts["ecus"][i]["freezeFrame"];
            // The car's facts use null for an ECU that stored no frame, while the answer leaves
            // the key out. Both must agree before the frame is looked into.
            ASSERT_EQ(read.contains("freezeFrame"), !stored.is_null());
            if (stored.is_null()) continue;
            EXPECT_EQ(read["freezeFrame"]["code"], stored["dtc"]);
            Codes ids;
            for (const auto& value : read["freezeFrame"]["values"]) ids.push_back(value["id"]);
            Codes held;
            for (const auto& [code, bytes] : stored["values"].items()) held.push_back(code);
            // Comparing the lists checks order as well as content: a missing, extra or misplaced
            // value fails.
            EXPECT_EQ(ids, held);
            read.erase("freezeFrame");
        }
        EXPECT_EQ(*answer, (Json{{"catalog",
                                  {{"contractId", "diagnostic-right-pane-mode01-03"},
                                   {"title", "Diagnostic Right Pane Contract"}}},
                                 {"ecus", ecus}}));
        // Only the first four commands are compared, because the freeze-frame reads that come
        // after them differ from car to car.
        if (adapter == Adapter::elm327) {
            const Codes commands = s->commands();
            EXPECT_EQ(Codes(commands.begin(), commands.begin() + 4),
                      (Codes{"0101", "03", "07", "0A"}));
        }
    }
}

// The codes of a kind as a UDS ECU reports them, each with its failure type.
Json uds_codes(const Json& ecu, const char* kind) {
    std::vector<TroubleCode> codes;
    for (const auto& code : ecu[kind]) {
        const std::string text = code.get<std::string>();
        // The car lists failure types in a table keyed by code text, so each code needs an entry
        // there; a missing or malformed one cannot be dereferenced.
        codes.push_back(
            {text, *text::parse_hex_byte(ecu["failureTypes"][text].get<std::string>())});
    }
    // The answer is compared by position, so the codes are put into TroubleCode's own order first.
    std::ranges::sort(codes);
    return trouble_codes_json(codes);
}

// An OBD-on-UDS car gives the same answer: readiness from F401, confirmed
// and pending codes from one 19 42 answer (the engine's after "response
// pending"), permanent ones from 19 55, every code with its failure type,
// and each ECU's freeze frame from its DTC snapshot.
TEST(ReadDiagnostics, UdsCarsGiveTheSameAnswerWithFailureTypes) {
    const std::vector<std::pair<std::string, Adapter>> cases = {
        {"uds", Adapter::elm327}, {"uds", Adapter::bridge},
        {"uds29", Adapter::elm327}, {"uds29", Adapter::bridge},
    };
    for (const auto& [scenario, adapter] : cases) {
        SCOPED_TRACE(scenario + (adapter == Adapter::bridge ? " over the bridge" : ""));
        auto s = testing::open_sim_session(scenario, adapter);
        // The application is set by hand, and this is what makes the read use UDS services instead
        // of the classic modes. It has to happen before diagnostics_of.
        s->session.application = ObdApplication::on_uds;
        auto answer = testing::diagnostics_of(s->session);
        ASSERT_TRUE(answer) << answer.error();
        const Json facts = s->sim.car->describe();
        ASSERT_EQ(answer->at("ecus").size(), facts["ecus"].size());
        bool some_failure_type = false;
        for (std::size_t i = 0; i < facts["ecus"].size(); ++i) {
            const Json& fact = facts["ecus"][i];
            const Json& read = answer->at("ecus")[i];
            SCOPED_TRACE(fact["address"].get<std::string>());
            Json expected = expected_element(fact);
            // The plain codes built by expected_element carry no failure type, so they are
            // replaced here. The monitors stay as they are, because readiness must come out the
            // same over UDS.
            expected["dtcs"] = {{"confirmed", uds_codes(fact, "confirmed")},
                                {"pending", uds_codes(fact, "pending")},
                                {"permanent", uds_codes(fact, "permanent")}};
            EXPECT_EQ(read["dtcs"], expected["dtcs"]);
            EXPECT_EQ(read["monitors"], expected["monitors"]);
            EXPECT_EQ(read["codesIncomplete"], false);
            EXPECT_EQ(read["freezeFrame"]["code"], fact["freezeFrame"]["dtc"]);
            for (const auto& code : read["dtcs"]["confirmed"])
                some_failure_type = some_failure_type || code["failureType"] != "00";
        }
        // At least one confirmed code must have a type other than 00, or the scenario would say
        // little about whether failure types are read.
        EXPECT_TRUE(some_failure_type);
        if (adapter == Adapter::elm327) {
            // The first request asks for group 33 with status mask 0C, which is pending (04) plus
            // confirmed (08), so one answer serves both kinds. 1903 lists the stored snapshots and
            // each 1904 fetches one: 19 04 01 33 26 00 names code 0133 with failure type 26, then
            // record 00.
            EXPECT_EQ(testing::commands_starting(s->commands(), "19"),
                      (Codes{"1942330CFF", "195533", "1903", "190401332600", "190407152900"}));
        }
    }
}

// Compression ignition gives the monitor bits other meanings, so both the labels and their
// positions have to follow the ignition type.
TEST(ReadDiagnostics, TheDieselReportsCompressionMonitors) {
    auto s = testing::open_sim_session("diesel");
    auto answer = testing::diagnostics_of(s->session);
    ASSERT_TRUE(answer) << answer.error();
    const Json& monitors = answer->at("ecus")[0]["monitors"];
    EXPECT_EQ(monitors["ignitionType"], "compression");
    EXPECT_EQ(monitors["monitorDetails"][3]["label"], "NMHC Catalyst");
    EXPECT_EQ(monitors["monitorDetails"].size(), 9u);
}

// One scripted failure: the adapter's reply to each command, the exact error text, and the
// commands that must have been sent by then, repeats included.
struct FailureCase {
    std::string name;
    std::map<std::string, std::string> answers;
    std::string failure;
    Codes commands;
};

TEST(ReadDiagnostics, FailuresNameTheStepThatFailed) {
    // A valid status reply from 7E8: length 06, then 41 01 for the answered request, then four
    // status bytes. In the first of them, 81, the high bit is the lit MIL and the rest counts one
    // code.
    const std::string monitor = "7E8 06 41 01 81 07 65 04";
    // The reads run in the order 0101, 03, 07, 0A, and an unanswered one ends the run, so no later
    // command may appear. The last case differs: its status line has no ECU address and is asked
    // three times, yet the code reads still run and the failure comes only at the end.
    const std::vector<FailureCase> cases = {
        {"monitor status unanswered",
         {{"0101", testing::NO_ANSWER}},
         "Mode 01 monitor-status query failed: ELM327 timeout for command 0101",
         {"0101"}},
        {"confirmed codes",
         {{"0101", monitor}, {"03", testing::NO_ANSWER}},
         "Confirmed DTC query (Mode 03) failed: ELM327 timeout for command 03",
         {"0101", "03"}},
        {"pending codes after the others succeeded",
         {{"0101", monitor}, {"03", "7E8 04 43 01 01 33"}, {"07", testing::NO_ANSWER}},
         "Pending DTC query (Mode 07) failed: ELM327 timeout for command 07",
         {"0101", "03", "07"}},
        {"permanent codes",
         {{"0101", monitor}, {"03", "NO DATA"}, {"07", "NO DATA"}, {"0A", testing::NO_ANSWER}},
         "Permanent DTC query (Mode 0A) failed: ELM327 timeout for command 0A",
         // NO DATA to 03 from an ECU that just reported its status is asked again.
         {"0101", "03", "03", "03", "07", "0A"}},
        {"no headed monitor answer, after all three code reads",
         {{"0101", "41 01 81 07 65 04"},
          {"03", "7E8 04 43 01 01 33"},
          {"07", "NO DATA"},
          {"0A", "NO DATA"}},
         "No ECU-addressed diagnostic responses were returned.",
         {"0101", "0101", "0101", "03", "07", "0A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedSession s(c.answers);
        auto answer = testing::diagnostics_of(s.session);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text, c.failure);
        EXPECT_EQ(s.commands, c.commands);
    }
}

TEST(ReadDiagnostics, OnlyEcusThatAnsweredTheMonitorStatusAppearInAddressOrder) {
    // The replies are arranged to mislead: 7E9 answers the status before 7E8, and 7EA reports a
    // code without ever giving a status. The result must be sorted by address and must not contain
    // 7EA.
    testing::ScriptedSession s({
        {"0101", "7E9 06 41 01 00 04 00 00\r7E8 06 41 01 81 07 65 04"},
        {"03", "7E8 04 43 01 01 33\r7EA 04 43 01 07 15"},
        {"07", "7E9 04 47 01 C1 00"},
        {"0A", "NO DATA"},
    });
    auto answer = testing::diagnostics_of(s.session);
    ASSERT_TRUE(answer) << answer.error();
    const Json& ecus = answer->at("ecus");
    ASSERT_EQ(ecus.size(), 2u);
    EXPECT_EQ(ecus[0]["address"], "7E8");
    EXPECT_EQ(ecus[0]["dtcs"],
              Json::parse(R"({"confirmed":[{"code":"P0133","description":)"
                          R"("Oxygen sensor slow response, bank 1 sensor 1"}],)"
                          R"("pending":[],"permanent":[]})"));
    // Bytes 07 65 04 mark three continuous and four other monitors as supported, with one of the
    // seven incomplete. Six of seven is 85.7 percent, cut down to 85.
    EXPECT_EQ(ecus[0]["monitors"]["readinessPercent"], 85);
    EXPECT_EQ(ecus[1]["address"], "7E9");
    EXPECT_EQ(ecus[1]["monitors"]["mil"], false);
    // The top two bits of a code's first byte select its letter: C1 00 begins with binary 11,
    // which is U, and leaves 0100.
    EXPECT_EQ(ecus[1]["dtcs"]["pending"][0]["code"], "U0100");
    // The diagnostic values are a list read by position, and index 5 holds the pending codes.
    EXPECT_EQ(ecus[1]["diagnosticValues"][5]["value"], "U0100");
}

// A short status would read as "MIL off, no codes"; a negative response or
// the late answer to another request is no status either.
TEST(ReadDiagnostics, AShortOrForeignMonitorStatusLeavesItsEcuOut) {
    // Three ways to fail as a status: 7E8 sends two status bytes instead of four, 7E9 refuses with
    // 7F, and 7EA answers 0100 rather than 0101. With no ECU left, the valid code from 7E8 cannot
    // save the answer.
    testing::ScriptedSession s({
        {"0101", "7E8 04 41 01 81 07\r7E9 03 7F 01 12\r7EA 06 41 00 41 01 00 04"},
        {"03", "7E8 04 43 01 01 33"},
        {"07", "NO DATA"},
        {"0A", "NO DATA"},
    });
    auto answer = testing::diagnostics_of(s.session);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "No ECU-addressed diagnostic responses were returned.");
}

TEST(ReadRawScan, OneSnapshotAndOneDiagnosticsAnswer) {
    auto s = testing::open_sim_session("default");
    auto scan = read_raw_scan(s->session, testing::shipped_catalog());
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(scan->at("source"), "raw-elm327");
    EXPECT_EQ(scan->at("live")["ecus"].size(), 2u);
    EXPECT_EQ(scan->at("diagnostics")["ecus"].size(), 2u);
    EXPECT_TRUE(scan->at("timestamp").is_string());
    // Exactly source, live, diagnostics and timestamp; a further key would change what the page
    // receives.
    EXPECT_EQ(scan->size(), 4u);

    // The reply has no ECU address, so the live snapshot fails first. The scan must stop there,
    // with the live error and without sending 0101.
    testing::ScriptedSession headless({{"0100", "41 00 18 00 00 00"}});
    auto failed = read_raw_scan(headless.session, testing::shipped_catalog());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text,
              "No ECU-addressed live data responses were returned for ISO 15765-4 (CAN 11/500).");
    EXPECT_EQ(testing::commands_starting(headless.commands, "0101"), Codes{});
}

}  // namespace
}  // namespace vq
