#include <gtest/gtest.h>

#include "base/text.h"
#include "sim/dtc_code.h"
#include "sim/scenarios.h"
#include "sim/sim.h"
#include "sim/vehicle.h"

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(*text::parse_hex_byte(hex.substr(i, 2)));
    return out;
}

std::string hex_of(std::string_view ascii) {
    return text::hex_bytes(Bytes(ascii.begin(), ascii.end()));
}

// Every message one ECU sends back, in hex; empty when it keeps quiet.
std::vector<std::string> exchange(SimulatedCar& car, std::size_t ecu, Addressing addressing,
                                  std::string_view request) {
    const std::size_t targets[] = {ecu};
    std::vector<std::string> messages;
    for (const auto& answer : car.request(MonoTime{}, targets, addressing, from_hex(request)))
        for (const auto& message : answer.messages) messages.push_back(text::hex_bytes(message));
    return messages;
}

constexpr auto PHYSICAL = Addressing::physical;
constexpr auto FUNCTIONAL = Addressing::functional;

struct Case {
    std::size_t ecu;
    Addressing addressing;
    const char* request;
    std::vector<std::string> answer;
};

// Expected answers are written spaced, records apart, for reading.
std::string compact(std::string_view spaced) {
    std::string out;
    for (const char c : spaced)
        if (c != ' ') out += c;
    return out;
}

void expect_answers(SimulatedCar& car, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const auto& message : c.answer) expected.push_back(compact(message));
        EXPECT_EQ(exchange(car, c.ecu, c.addressing, compact(c.request)), expected)
            << c.request << " to ECU " << c.ecu
            << (c.addressing == PHYSICAL ? " physically" : " functionally");
    }
}

// The engine (0) has the default car's codes: confirmed P0133 (failure type
// 26) and P0420, pending P0171, permanent P0420, MIL on; the gearbox (1)
// confirmed P0715 (failure type 29).
TEST(SimulatedCarUds, ReadsIdentifiersAsTheObdServicesDo) {
    SimulatedCar car(*find_scenario("uds"), MonoTime{});
    const std::string vin = hex_of("5VXUD82E6T0300001");
    const std::string gearbox_name = hex_of("TCM") + "00" + hex_of("-TransmissionCtl");
    expect_answers(car, {
                            {0, FUNCTIONAL, "22F810", {"62F81001"}},
                            {0, FUNCTIONAL, "22F41C", {"62F41C01"}},
                            // PID 01 on F401: MIL and two codes, then the monitor bytes.
                            {0, FUNCTIONAL, "22F41CF451F401", {"62F41C01F45101F40182076504"}},
                            {1, FUNCTIONAL, "22F400", {"62F40088080011"}},
                            // Unknown identifiers are left out; none known is refused,
                            // silently when asked functionally.
                            {0, PHYSICAL, "22F41CF4FF", {"62F41C01"}},
                            {1, PHYSICAL, "22F40C", {"7F2231"}},
                            {1, FUNCTIONAL, "22F40C", {}},
                            {0, PHYSICAL, "22F802", {"62F802" + vin}},
                            {1, PHYSICAL, "22F80A", {"62F80A" + gearbox_name}},
                            // Odd lengths and a fourth identifier are wrong lengths, refused
                            // on functional requests too.
                            {0, FUNCTIONAL, "22F4", {"7F2213"}},
                            {0, PHYSICAL, "22F40CF40DF405F41C", {"7F2213"}},
                            // The classic services are not there.
                            {0, PHYSICAL, "0100", {"7F0111"}},
                            {0, FUNCTIONAL, "0100", {}},
                            {0, PHYSICAL, "3E00", {"7F3E11"}},
                        });
}

TEST(SimulatedCarUds, ReportsCodesWithFailureTypeSeverityAndStatus) {
    SimulatedCar car(*find_scenario("uds"), MonoTime{});
    const std::string pending = "7F1978";
    expect_answers(
        car, {
                 // 59 42 group, status availability, severity availability, format
                 // 04, then severity, code, failure type, status per record.
                 {0,
                  PHYSICAL,
                  "1942330CFF",
                  {pending, "59 42 33 BC 60 04  40 01 33 26 A8  40 04 20 00 A8  20 01 71 00 24"}},
                 {0, FUNCTIONAL, "19423304FF", {pending, "59 42 33 BC 60 04  20 01 71 00 24"}},
                 {0, FUNCTIONAL, "1942330820", {pending, "594233BC6004"}},
                 {1, FUNCTIONAL, "1942330CFF", {"59 42 33 BC 60 04  40 07 15 29 A8"}},
                 // Permanent codes: no severity.
                 {0, FUNCTIONAL, "195533", {pending, "59 55 33 BC 04  04 20 00 A8"}},
                 {1, FUNCTIONAL, "195533", {"595533BC04"}},
                 // Refusals: other groups, report types and lengths.
                 {0, PHYSICAL, "1942340CFF", {"7F1931"}},
                 {0, FUNCTIONAL, "1942340CFF", {}},
                 {0, PHYSICAL, "1902FF", {"7F1912"}},
                 {0, FUNCTIONAL, "1902FF", {}},
                 {0, FUNCTIONAL, "194233", {"7F1913"}},
                 {0, FUNCTIONAL, "19", {"7F1913"}},
             });
    // The engine's late answer comes well after its "response pending".
    const std::size_t engine[] = {0};
    const auto answers = car.request(MonoTime{}, engine, FUNCTIONAL, from_hex("195533"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].last_after, Micros(450ms));
}

// The freeze frame's identifiers and data as --describe states them:
// "F40C1AF8..." for {"010C": "1AF8", ...}.
std::string described_snapshot(const Json& ecu) {
    std::string out;
    for (const auto& [pid, bytes] : ecu["freezeFrame"]["values"].items())
        out += "F4" + pid.substr(2) + bytes.get<std::string>();
    return out;
}

// The freeze frame is DTC snapshot record 00 of the code that stored it
// (P0133-26 on the engine, P0715-29 on the gearbox): named by 19 03, read by
// 19 04 with the code's status and one F4xx identifier per value, at once
// (no "response pending": the engine searches its memory for code reports).
TEST(SimulatedCarUds, ReportsTheFreezeFrameAsSnapshotRecordZero) {
    SimulatedCar car(*find_scenario("uds"), MonoTime{});
    const Json facts = car.describe();
    const std::string engine_frame = described_snapshot(facts["ecus"][0]);
    const std::string gearbox_frame = described_snapshot(facts["ecus"][1]);
    ASSERT_GE(engine_frame.size(), 8u * 6);
    auto count = [](const Json& ecu) {
        return text::hex_number(ecu["freezeFrame"]["values"].size(), 2);
    };
    const std::string engine_head = "59 04 01 33 26 A8 00" + count(facts["ecus"][0]);
    expect_answers(car, {
                            {0, FUNCTIONAL, "1903", {"59 03  01 33 26 00"}},
                            {1, FUNCTIONAL, "1903", {"59 03  07 15 29 00"}},
                            {0, FUNCTIONAL, "1904013326 00", {engine_head + engine_frame}},
                            {0, PHYSICAL, "1904013326 FF", {engine_head + engine_frame}},
                            {1,
                             FUNCTIONAL,
                             "1904071529 00",
                             {"59 04 07 15 29 A8 00" + count(facts["ecus"][1]) + gearbox_frame}},
                            // Another failure type, a code without a frame, an unknown record.
                            {0, PHYSICAL, "1904013300 00", {"7F1931"}},
                            {0, FUNCTIONAL, "1904013300 00", {}},
                            {0, PHYSICAL, "1904042000 00", {"7F1931"}},
                            {0, PHYSICAL, "1904013326 01", {"7F1931"}},
                            {0, FUNCTIONAL, "1904013326", {"7F1913"}},
                            {0, FUNCTIONAL, "190300", {"7F1913"}},
                            // A clear erases the frame.
                            {0, FUNCTIONAL, "14FFFF33", {"54"}},
                            {0, FUNCTIONAL, "1903", {"5903"}},
                            {0, PHYSICAL, "1904013326 00", {"7F1931"}},
                        });
}

TEST(SimulatedCarUds, ClearsTheEmissionsGroupAndKeepsPermanentCodes) {
    SimulatedCar car(*find_scenario("uds"), MonoTime{});
    expect_answers(car, {
                            {0, FUNCTIONAL, "14FFFF", {"7F1413"}},
                            {0, PHYSICAL, "14000001", {"7F1431"}},
                            {0, FUNCTIONAL, "14FFFF33", {"54"}},
                            // Only the permanent code is left, its monitor not run again.
                            {0, FUNCTIONAL, "19420CFF", {"7F1913"}},
                            {0, FUNCTIONAL, "1942330CFF", {"7F1978", "594233BC6004"}},
                            {0, FUNCTIONAL, "195533", {"7F1978", "59 55 33 BC 04  04 20 00 10"}},
                            {0, FUNCTIONAL, "22F401", {"62F40100076565"}},
                        });
    EXPECT_EQ(car.clears(), 1u);
    EXPECT_EQ(*car.codes("7E8", DtcList::permanent), std::vector<std::string>{"P0420"});
    EXPECT_TRUE(car.codes("7E8", DtcList::confirmed)->empty());

    CarBehaviour engine_running;
    engine_running.refuse_clear = true;
    SimulatedCar refusing(*find_scenario("uds"), MonoTime{}, engine_running);
    expect_answers(refusing, {{0, FUNCTIONAL, "14FFFF33", {"7F1422"}}});
    EXPECT_EQ(refusing.clears(), 0u);
}

// A classic car knows none of it; the twin that speaks both answers both.
TEST(SimulatedCarUds, ClassicCarsRefuseAndTheTwinAnswersBoth) {
    SimulatedCar classic(*find_scenario("default"), MonoTime{});
    expect_answers(classic, {
                                {0, PHYSICAL, "1942330CFF", {"7F1911"}},
                                {0, FUNCTIONAL, "14FFFF33", {}},
                                {0, FUNCTIONAL, "22F40D", {}},
                            });
    SimulatedCar both(*find_scenario("uds-both"), MonoTime{});
    expect_answers(both, {
                             {0, FUNCTIONAL, "011C", {"411C01"}},
                             {0, FUNCTIONAL, "22F41C", {"62F41C01"}},
                             {1, FUNCTIONAL, "03", {"43010715"}},
                             {1, FUNCTIONAL, "1942330CFF", {"59 42 33 BC 60 04  40 07 15 29 A8"}},
                         });
}

// The facts --describe states of a UDS ECU are what it answers, and the
// classic twin gives the same bytes the classic way at the same moment.
TEST(SimulatedCarUds, DescribedFactsMatchAndTheClassicTwinAgrees) {
    const MonoTime at = MonoTime{} + 95s;
    SimulatedCar classic(*find_scenario("default"), MonoTime{});
    for (const char* name : {"uds", "uds29", "uds-both"}) {
        SimulatedCar car(*find_scenario(name), MonoTime{});
        const Json facts = describe_scenario(name);
        for (std::size_t i = 0; i < car.ecu_count(); ++i) {
            const Json& ecu = facts["ecus"][i];
            const std::size_t targets[] = {i};
            auto ask = [&](SimulatedCar& which, const Bytes& request) {
                const auto answers = which.request(at, targets, PHYSICAL, request);
                return answers.empty() ? std::string()
                                       : text::hex_bytes(answers[0].messages.back());
            };
            ASSERT_GT(ecu["supportedDids"].size(), 5u) << name;
            for (const auto& did_json : ecu["supportedDids"]) {
                const std::string did = did_json.get<std::string>();
                const std::string answer = ask(car, from_hex("22" + did));
                ASSERT_EQ(answer.substr(0, 6), "62" + did) << name << " " << did;
                if (did.starts_with("F4")) {
                    const std::string twin = ask(classic, from_hex("01" + did.substr(2)));
                    EXPECT_EQ(answer.substr(6), twin.substr(4)) << name << " " << did;
                }
            }
            EXPECT_EQ(ask(car, from_hex("22F401")).substr(6),
                      ecu["monitorStatus"].get<std::string>());
            // The same freeze frame as the twin's Mode 02, as snapshot record 00.
            const Json twin_frame = classic.describe()["ecus"][i]["freezeFrame"];
            EXPECT_EQ(ecu["freezeFrame"]["values"], twin_frame["values"]) << name;
            const std::string snapshot = ask(car, from_hex("1903"));
            ASSERT_EQ(snapshot.size(), 12u) << name;
            EXPECT_EQ(ask(car, from_hex("1904" + snapshot.substr(4))).substr(16),
                      described_snapshot(ecu))
                << name;
            // Each code's record carries the failure type described.
            const std::string records = ask(car, from_hex("19423308FF"));
            for (const auto& code_json : ecu["confirmed"]) {
                const std::string code = code_json.get<std::string>();
                const std::string wire = text::hex_number(*parse_dtc(code), 4);
                EXPECT_NE(records.find(wire + ecu["failureTypes"][code].get<std::string>()),
                          std::string::npos)
                    << name << " " << code;
            }
        }
    }
}

}  // namespace
}  // namespace vq::sim
