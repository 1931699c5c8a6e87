#include "obd/freeze_frames.h"

#include <gtest/gtest.h>

#include "app/live_answers_for_tests.h"
#include "obd/obd_test_support.h"
#include "obd/pid_rows.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using testing::Adapter;
using Codes = std::vector<std::string>;

// "020200" to the ELM327, "SEND 7DF 0302020000000000" to the bridge (length
// byte first).
bool is_freeze_frame_request(const std::string& command) {
    if (command.starts_with("SEND ")) return command.substr(command.rfind(' ') + 3, 2) == "02";
    return command.starts_with("02");
}

// An engine ECU with one confirmed code, as far as the diagnostics need it.
std::map<std::string, std::string> car_with_code() {
    return {{"0101", "7E8 06 41 01 81 07 65 04"},
            {"03", "7E8 04 43 01 03 01"},
            {"07", "NO DATA"},
            {"0A", "NO DATA"},
            {"020200", "7E8 05 42 02 00 03 01"},
            // Frame 0 holds PID 02 and 0C only.
            {"020000", "7E8 07 42 00 00 40 10 00 00"}};
}

// Mode 02 answers carry the frame number after the PID: only frame 0's
// answer to the PID asked is a value, and only a whole one.
TEST(FreezeFrames, AnAnswerIsAValueOnlyForTheFrameAndPidAsked) {
    struct Case {
        std::string name;
        std::string answer;  // to 020C00
        Json value;          // null: no value
    };
    const std::vector<Case> cases = {
        {"frame 0", "7E8 05 42 0C 00 1A F8", 1726},
        {"frame 1", "7E8 05 42 0C 01 1A F8", nullptr},
        {"another PID", "7E8 05 42 0D 00 1A F8", nullptr},
        {"one byte short", "7E8 04 42 0C 00 1A", nullptr},
        {"no frame byte", "7E8 04 42 0C 1A F8", nullptr},
        {"refused", "7E8 03 7F 02 12", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = car_with_code();
        answers["020C00"] = c.answer;
        testing::ScriptedSession s(answers);
        auto answer = testing::diagnostics_of(s.session);
        ASSERT_TRUE(answer) << answer.error();
        const Json& frame = answer->at("ecus")[0]["freezeFrame"];
        EXPECT_EQ(frame["code"], "P0301");
        EXPECT_EQ(frame["description"], "Cylinder 1 misfire detected");
        if (c.value.is_null()) {
            EXPECT_EQ(frame["values"], Json::array());
        } else {
            ASSERT_EQ(frame["values"].size(), 1u);
            EXPECT_EQ(frame["values"][0]["id"], "010C");
            EXPECT_EQ(frame["values"][0]["value"], c.value);
            EXPECT_EQ(frame["values"][0]["unit"], "rpm");
        }
    }
}

TEST(FreezeFrames, NoFrameWithoutAConfirmedCodeOrWhenPid02SaysNone) {
    auto none_stored = car_with_code();
    none_stored["020200"] = "7E8 05 42 02 00 00 00";
    testing::ScriptedSession s(none_stored);
    auto answer = testing::diagnostics_of(s.session);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(answer->at("ecus")[0].contains("freezeFrame"));
    EXPECT_EQ(testing::commands_starting(s.commands, "02"), Codes{"020200"});

    auto no_code = car_with_code();
    no_code["03"] = "7E8 02 43 00";
    testing::ScriptedSession quiet(no_code);
    ASSERT_TRUE(testing::diagnostics_of(quiet.session));
    EXPECT_EQ(testing::commands_starting(quiet.commands, "02"), Codes{});
}

// A failed frame request costs the frame, never the codes.
TEST(FreezeFrames, AFailedRequestLeavesTheCodesAndTriesAgainNextTime) {
    auto answers = car_with_code();
    answers["020C00"] = testing::NO_ANSWER;
    testing::ScriptedSession s(answers);
    auto answer = testing::diagnostics_of(s.session);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(answer->at("ecus")[0].contains("freezeFrame"));
    EXPECT_EQ(answer->at("ecus")[0]["dtcs"]["confirmed"][0]["code"], "P0301");

    s.answers["020C00"] = "7E8 05 42 0C 00 1A F8";
    s.commands.clear();
    answer = testing::diagnostics_of(s.session);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->at("ecus")[0]["freezeFrame"]["values"][0]["value"], 1726);
    EXPECT_EQ(testing::commands_starting(s.commands, "02"), (Codes{"020200", "020000", "020C00"}));
}

// An ECU whose answer to one of its frame's PIDs went missing shows its frame
// without that value and has it read again; the other ECU's frame is kept.
TEST(FreezeFrames, AFrameThatLacksAnUnansweredValueIsReadAgainNextTime) {
    testing::ScriptedSession s({{"0101", "7E8 06 41 01 81 07 65 04\r7E9 06 41 01 81 04 00 00"},
                                {"03", "7E8 04 43 01 03 01\r7E9 04 43 01 07 15"},
                                {"07", "NO DATA"},
                                {"0A", "NO DATA"},
                                {"020200", "7E8 05 42 02 00 03 01\r7E9 05 42 02 00 07 15"},
                                {"020000", "7E8 07 42 00 00 40 10 00 00\r7E9 07 42 00 00 40 10 00 00"},
                                {"020C00", "7E8 05 42 0C 00 1A F8"}});
    auto first = testing::diagnostics_of(s.session);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->at("ecus")[0]["freezeFrame"]["values"][0]["value"], 1726);
    EXPECT_EQ(first->at("ecus")[1]["freezeFrame"]["code"], "P0715");
    EXPECT_EQ(first->at("ecus")[1]["freezeFrame"]["values"], Json::array());

    s.answers["020C00"] = "7E9 05 42 0C 00 0F A0";
    s.commands.clear();
    auto second = testing::diagnostics_of(s.session);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->at("ecus")[0]["freezeFrame"]["values"][0]["value"], 1726);
    EXPECT_EQ(second->at("ecus")[1]["freezeFrame"]["values"][0]["value"], 1000);
    EXPECT_EQ(testing::commands_starting(s.commands, "02"), (Codes{"020200", "020000", "020C00"}));

    // Complete now: both frames are kept and nothing but PID 02 is asked.
    s.commands.clear();
    ASSERT_TRUE(testing::diagnostics_of(s.session));
    EXPECT_EQ(testing::commands_starting(s.commands, "02"), Codes{"020200"});
}

// The car keeps the values of the moment its code set; we read them back
// later, when the engine runs otherwise, over every bus and both adapters.
TEST(FreezeFrames, ACodeSetAtKnownValuesIsReadBackWithThem) {
    const std::vector<std::pair<std::string, Adapter>> cases = {
        {"can250", Adapter::elm327}, {"default", Adapter::bridge}, {"can29", Adapter::elm327},
        {"kwp-5baud", Adapter::elm327}, {"j1850-vpw", Adapter::elm327},
    };
    for (const auto& [scenario, adapter] : cases) {
        SCOPED_TRACE(scenario);
        auto s = testing::open_sim_session(scenario, adapter);
        sim::SimulatedCar& car = *s->sim.car;
        const std::string address = car.addresses()[0];
        s->clock.advance(95s);  // the motorway stretch of the drive cycle
        const MonoTime moment = s->clock.now();
        ASSERT_TRUE(car.set_codes(address, sim::DtcList::confirmed, {}));
        ASSERT_TRUE(car.set_codes(address, sim::DtcList::confirmed, {"P0301"}, moment));

        // What the ECU's Mode 01 said at that moment, decoded as live values are.
        const Json facts = car.describe();
        Json expected = Json::array();
        for (const auto& [code, bytes] : facts["ecus"][0]["freezeFrame"]["values"].items()) {
            const std::uint8_t pid = *text::parse_hex_byte(code.substr(2));
            const std::size_t ecu[] = {0};
            const std::vector<std::uint8_t> request{0x01, pid};
            auto said = car.request(moment, ecu, sim::Addressing::functional, request);
            ASSERT_EQ(said.size(), 1u) << code;
            const auto& message = said[0].messages[0];
            auto row = decode_pid(testing::shipped_catalog(), code,
                                  std::span(message).subspan(2), "", {});
            ASSERT_TRUE(row) << code;
            expected.push_back({{"id", code},
                                {"unit", row->unit},
                                {"value", to_json(row->value)}});
        }
        ASSERT_GE(expected.size(), 4u);

        s->clock.advance(70s);  // standing still by now
        auto answer = testing::diagnostics_of(s->session);
        ASSERT_TRUE(answer) << answer.error();
        const Json& frame = answer->at("ecus")[0]["freezeFrame"];
        EXPECT_EQ(frame["code"], "P0301");
        Json read = Json::array();
        for (const auto& value : frame["values"])
            read.push_back({{"id", value["id"]}, {"unit", value["unit"]}, {"value", value["value"]}});
        EXPECT_EQ(read, expected);

        // The frame is kept: the next read asks only which code stored it.
        s->sim.transcript->clear();
        ASSERT_TRUE(testing::diagnostics_of(s->session));
        const auto commands = s->commands();
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(), is_freeze_frame_request), 1);
    }
}

// --- OBD on UDS: the frame is DTC snapshot record 00 ---

// 19 03 and 19 04 (to the ELM327 as typed; on the bridge after the length
// byte).
bool is_snapshot_request(const std::string& command, std::string_view subfunction) {
    const std::string request = "19" + std::string(subfunction);
    if (command.starts_with("SEND ")) return command.substr(command.rfind(' ') + 3, 4) == request;
    return command.starts_with(request);
}

// An engine ECU with P0133-26 confirmed and a snapshot of it, as far as the
// diagnostics need it.
std::map<std::string, std::string> uds_car_with_code() {
    return {{"22F401", "7E8 07 62 F4 01 81 07 65 04"},
            {"1942330CFF", "7E8 10 0B 59 42 33 BC 60 04\r7E8 21 40 01 33 26 A8 00 00"},
            {"195533", "7E8 05 59 55 33 BC 04 00 00"},
            {"1903", "7E8 06 59 03 01 33 26 00 00"},
            {"22F40C", "7E8 05 62 F4 0C 1A F8 00 00"}};
}

// The snapshot with one value, 010C, in a first and a consecutive frame.
const std::string SNAPSHOT_0C = "7E8 10 0C 59 04 01 33 26 A8\r7E8 21 00 01 F4 0C 1A F8 00";

// The snapshot is read on the engine's own identifier; each value's length
// is what the ECU gives for its identifier alone.
TEST(FreezeFrames, AUdsSnapshotIsReadAsFarAsItsAnswersAllow) {
    struct Case {
        std::string name;
        std::string snapshot;  // to 190401332600
        std::string length;    // to 22F40C
        Json values;           // null: no frame
    };
    const Json rpm = Json::array({1726});
    const std::vector<Case> cases = {
        {"one value, multi-frame", SNAPSHOT_0C, "7E8 05 62 F4 0C 1A F8 00 00", rpm},
        {"after response pending", "7E8 03 7F 19 78\r" + SNAPSHOT_0C, "7E8 05 62 F4 0C 1A F8 00 00",
         rpm},
        {"refused", "7E8 03 7F 19 31", testing::NO_ANSWER, nullptr},
        {"another code's snapshot", "7E8 10 0C 59 04 04 20 00 A8\r7E8 21 00 01 F4 0C 1A F8 00",
         testing::NO_ANSWER, nullptr},
        {"a length the ECU will not tell", SNAPSHOT_0C, "7E8 03 7F 22 31", Json::array()},
        {"a length request unanswered", SNAPSHOT_0C, testing::NO_ANSWER, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = uds_car_with_code();
        answers["190401332600"] = c.snapshot;
        answers["22F40C"] = c.length;
        testing::ScriptedSession s(answers);
        s.session.application = ObdApplication::on_uds;
        auto answer = testing::diagnostics_of(s.session);
        ASSERT_TRUE(answer) << answer.error();
        const Json& ecu = answer->at("ecus")[0];
        EXPECT_EQ(ecu["dtcs"]["confirmed"][0]["code"], "P0133");
        if (c.values.is_null()) {
            EXPECT_FALSE(ecu.contains("freezeFrame"));
            continue;
        }
        const Json& frame = ecu["freezeFrame"];
        EXPECT_EQ(frame["code"], "P0133");
        EXPECT_EQ(frame["failureType"], "26");
        Json values = Json::array();
        for (const auto& value : frame["values"]) values.push_back(value["value"]);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(testing::commands_starting(s.commands, "AT SH"), Codes{"AT SH 7E0"});
    }
}

TEST(FreezeFrames, AFailedSnapshotRequestIsTriedAgainNextTime) {
    auto answers = uds_car_with_code();
    answers["190401332600"] = testing::NO_ANSWER;
    testing::ScriptedSession s(answers);
    s.session.application = ObdApplication::on_uds;
    auto answer = testing::diagnostics_of(s.session);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(answer->at("ecus")[0].contains("freezeFrame"));

    s.answers["190401332600"] = SNAPSHOT_0C;
    answer = testing::diagnostics_of(s.session);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->at("ecus")[0]["freezeFrame"]["values"][0]["value"], 1726);
}

// The simulated J1979-2 cars keep the frame their classic twin gives for
// Mode 02; it is read over both adapters and both identifier widths, decoded
// as live values are, and then held.
TEST(FreezeFrames, UdsCarsGiveTheirFrameAsADtcSnapshot) {
    const std::vector<std::pair<std::string, Adapter>> cases = {
        {"uds", Adapter::elm327},
        {"uds", Adapter::bridge},
        {"uds29", Adapter::elm327},
        {"uds29", Adapter::bridge},
    };
    for (const auto& [scenario, adapter] : cases) {
        SCOPED_TRACE(scenario + (adapter == Adapter::bridge ? " over the bridge" : ""));
        auto s = testing::open_sim_session(scenario, adapter);
        s->session.application = ObdApplication::on_uds;
        s->clock.advance(70s);  // the engine runs otherwise than when the codes set
        auto answer = testing::diagnostics_of(s->session);
        ASSERT_TRUE(answer) << answer.error();
        const Json facts = s->sim.car->describe();
        ASSERT_EQ(answer->at("ecus").size(), facts["ecus"].size());
        for (std::size_t i = 0; i < facts["ecus"].size(); ++i) {
            const Json& fact = facts["ecus"][i];
            const Json& frame = answer->at("ecus")[i]["freezeFrame"];
            const std::string code = fact["freezeFrame"]["dtc"];
            EXPECT_EQ(frame["code"], code);
            EXPECT_EQ(frame["failureType"], fact["failureTypes"][code]);
            Json expected = Json::array();
            for (const auto& [pid, hex] : fact["freezeFrame"]["values"].items()) {
                std::vector<std::uint8_t> data;
                for (std::size_t at = 0; at < hex.get<std::string>().size(); at += 2)
                    data.push_back(*text::parse_hex_byte(hex.get<std::string>().substr(at, 2)));
                auto row = decode_pid(testing::shipped_catalog(), pid, data, "", {});
                ASSERT_TRUE(row) << pid;
                expected.push_back({{"id", pid}, {"value", to_json(row->value)}});
            }
            ASSERT_GE(expected.size(), 3u);
            Json read = Json::array();
            for (const auto& value : frame["values"])
                read.push_back({{"id", value["id"]}, {"value", value["value"]}});
            EXPECT_EQ(read, expected);
        }

        // Held: the next read only asks which snapshots there are.
        s->sim.transcript->clear();
        ASSERT_TRUE(testing::diagnostics_of(s->session));
        const auto commands = s->commands();
        auto count = [&](std::string_view subfunction) {
            return std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
                return is_snapshot_request(c, subfunction);
            });
        };
        EXPECT_EQ(count("03"), 1);
        EXPECT_EQ(count("04"), 0);
    }
}

}  // namespace
}  // namespace vq
