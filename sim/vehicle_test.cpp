/*
 * Exercises the simulated car through bytes and clock values: a test builds a car from a named
 * scenario, sends requests through `ask` and compares the bytes that come back. The code, ISO-TP,
 * bitmap and engine-model helpers that those bytes depend on are tested separately, without a car.
 * Cars start their engine at MonoTime{}, so the moment passed with a request is also the time
 * since engine start and no test has to wait. Each test owns its cars, but order counts within a
 * test, since setting or clearing codes changes what later requests return.
 */
#include "sim/vehicle.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "sim/dtc_code.h"
#include "sim/isotp.h"
#include "sim/scenarios.h"
#include "sim/sim.h"

namespace vq::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(DtcCode, TextAndWireFormTurnIntoEachOther) {
    // The letter takes the top two bits (P 00, C 01, B 10, U 11) and the first digit the next two,
    // so B1A0B is 10 01 followed by A0B, 0x9A0B.
    const std::pair<const char*, std::uint16_t> table[] = {{"P0133", 0x0133},
                                                           {"U0158", 0xC158},
                                                           {"C0123", 0x4123},
                                                           {"B1A0B", 0x9A0B},
                                                           {"P3FFF", 0x3FFF}};
    for (const auto& [text, code] : table) {
        EXPECT_EQ(parse_dtc(text), code) << text;
        EXPECT_EQ(dtc_text(code), text);
    }
    // P4133 fails because two bits hold a first digit of at most 3; the others have a wrong
    // length, an unknown letter or a digit that is not hexadecimal.
    for (const char* bad : {"", "P013", "P01333", "X0133", "P4133", "P01G3"})
        EXPECT_FALSE(parse_dtc(bad)) << bad;
}

TEST(IsoTp, SegmentsAsAnEcuSends) {
    // Twenty bytes (0x14) fill the frames exactly, 6 in the first and 7 in each of two consecutive
    // ones, so the 0x55 fill shows up only in the one-byte message below.
    const Bytes vin_answer{0x49, 0x02, 0x01, '1', 'V', 'X', 'S', 'D', '4', '1',
                           'A',  '5',  'R',  '0', '1', '0', '0', '0', '0', '1'};
    const auto frames = isotp::segment(vin_answer, 0x55);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(text::hex_bytes(frames[0]), "1014490201315658");
    EXPECT_EQ(text::hex_bytes(frames[1]), "2153443431413552");
    EXPECT_EQ(text::hex_bytes(frames[2]), "2230313030303031");
    EXPECT_EQ(text::hex_bytes(isotp::segment(Bytes{0x44}, 0x55)[0]), "0144555555555555");
    // Sequence numbers run 1..F, then 0.
    const auto long_frames = isotp::segment(Bytes(6 + 7 * 16, 0xAB), 0);
    // Index 0 is the first frame, so index 15 carries sequence number 15 and index 16 is where the
    // nibble wraps to 0.
    EXPECT_EQ(long_frames[15][0], 0x2F);
    EXPECT_EQ(long_frames[16][0], 0x20);
    EXPECT_EQ(isotp::single_frame_payload(Bytes{0x02, 0x01, 0x00, 0, 0, 0, 0, 0}), (Bytes{1, 0}));
    // No payload comes from a zero length, a length beyond the bytes present, or the first frame
    // of a longer message.
    EXPECT_FALSE(isotp::single_frame_payload(Bytes{0x00, 0x01}));
    EXPECT_FALSE(isotp::single_frame_payload(Bytes{0x05, 0x01}));
    EXPECT_FALSE(isotp::single_frame_payload(Bytes{0x10, 0x08, 0x01}));
}

TEST(SupportedBitmap, ChainsRangesByTheirLastBit) {
    const std::vector<std::uint8_t> pids{0x01, 0x0C, 0x20 + 0x01, 0x42};
    // The highest bit stands for the range's first PID: 0x0C is the twelfth, hence 0x10 in the
    // second byte. The closing 0x01 announces that range 0x20 has something to report.
    EXPECT_EQ(supported_bitmap(pids, 0x00), (Bytes{0x80, 0x10, 0x00, 0x01}));
    EXPECT_EQ(supported_bitmap(pids, 0x20), (Bytes{0x80, 0x00, 0x00, 0x01}));
    EXPECT_EQ(supported_bitmap(pids, 0x40), (Bytes{0x40, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(supported_bitmap(pids, 0x60));
    EXPECT_EQ(reported_pid_codes(pids),
              (std::vector<std::string>{"0101", "010C", "0120", "0121", "0140", "0142"}));
    // Range 0x00 is answered even when no PID is supported, unlike the unused range 0x60 above.
    EXPECT_EQ(supported_bitmap({}, 0x00), (Bytes{0, 0, 0, 0}));
}

// Asks one ECU directly, as a physically addressed request would.
std::optional<Bytes> ask(SimulatedCar& car, MonoTime now, std::size_t ecu, Bytes request) {
    const std::size_t targets[] = {ecu};
    auto answers = car.request(now, targets, Addressing::functional, request);
    if (answers.empty()) return std::nullopt;
    // Later messages of a multi-message answer are dropped here, so callers can check only the
    // first.
    return answers[0].messages[0];
}

// The facts the describe output states are what the car answers on the wire.
TEST(Scenarios, DescribedFactsMatchWhatTheEcusAnswer) {
    for (const auto& name : scenario_names()) {
        if (name == "silent") continue;
        SimulatedCar car(*find_scenario(name), MonoTime{});
        const Json facts = describe_scenario(name);
        ASSERT_EQ(facts["ecus"].size(), car.ecu_count()) << name;
        for (std::size_t i = 0; i < car.ecu_count(); ++i) {
            const Json& ecu = facts["ecus"][i];
            // The comparisons below all rest on Mode 01 answers, which an ECU without the classic
            // services does not give.
            if (!ecu["classicObd"].get<bool>()) continue;
            std::vector<std::string> reported;
            // Follows the bitmaps upwards until a range goes unanswered. Data starts after two
            // bytes (41 and the range), so in range 0x20 the top bit of answer byte 2 yields
            // "0121".
            for (int range = 0; range < 0x100; range += 0x20) {
                const auto answer = ask(car, MonoTime{}, i, {0x01, std::uint8_t(range)});
                if (!answer) break;
                for (int j = 0; j < 32; ++j)
                    if ((*answer)[2 + j / 8] & (0x80 >> (j % 8)))
                        reported.push_back("01" + text::hex_number(range + j + 1, 2));
            }
            EXPECT_EQ(ecu["supportedPids"], reported) << name << " " << ecu["address"];
            // Every PID an ECU claims gets an answer.
            for (const auto& code : reported) {
                const auto pid = *text::parse_hex_byte(std::string_view(code).substr(2));
                EXPECT_TRUE(ask(car, MonoTime{}, i, {0x01, pid})) << name << " " << code;
            }
            const auto monitors = ask(car, MonoTime{}, i, {0x01, 0x01});
            ASSERT_TRUE(monitors);
            EXPECT_EQ(ecu["monitorStatus"],
                      text::hex_bytes(Bytes(monitors->begin() + 2, monitors->end())));
            // Byte A keeps the MIL in bit 7 and the number of confirmed codes in the low seven
            // bits: 0x82 means lamp on, two codes.
            EXPECT_EQ(ecu["mil"].get<bool>(), ((*monitors)[2] & 0x80) != 0);
            EXPECT_EQ(ecu["confirmed"].size(), std::size_t((*monitors)[2] & 0x7F));
        }
        EXPECT_EQ(facts["vin"].get<std::string>().size(), 17u) << name;
    }
    EXPECT_TRUE(describe_scenario("moped").is_null());
}

TEST(EngineModel, ValuesMoveSmoothlyThroughTheDriveCycle) {
    const EngineState cold = engine_state(0, Ignition::spark);
    EXPECT_EQ(cold.speed_kmh, 0);
    EXPECT_NEAR(cold.coolant_c, 21, 0.01);
    EXPECT_GT(cold.rpm, 800);  // fast idle while cold
    const EngineState cruising = engine_state(110, Ignition::spark);
    EXPECT_NEAR(cruising.speed_kmh, 100, 3);
    EXPECT_GT(cruising.rpm, 2000);
    EXPECT_GT(engine_state(600, Ignition::spark).coolant_c, 80);
    // Distance has to accumulate over repeated cycles; a value derived only from the position
    // within the cycle would be equal at both moments.
    EXPECT_GT(engine_state(2 * DRIVE_CYCLE_S, Ignition::spark).distance_km,
              engine_state(DRIVE_CYCLE_S, Ignition::spark).distance_km);
    // No jumps bigger than a real car makes in a tenth of a second.
    for (double t = 0; t < DRIVE_CYCLE_S; t += 0.1) {
        const EngineState a = engine_state(t, Ignition::spark);
        // The last step reaches the end of the cycle, so the passage into the next one is checked
        // for jumps too.
        const EngineState b = engine_state(t + 0.1, Ignition::spark);
        ASSERT_LT(std::abs(a.speed_kmh - b.speed_kmh), 1.0) << t;
        ASSERT_LT(std::abs(a.coolant_c - b.coolant_c), 0.1) << t;
    }
}

TEST(SimulatedCarLive, EngineSpeedFollowsTheClock) {
    SimulatedCar car(*find_scenario("default"), MonoTime{});
    const auto rpm = [&](MonoTime at) {
        const auto answer = ask(car, at, 0, {0x01, 0x0C});
        // PID 0C counts quarter revolutions per minute: 0E 50 is 3664, which gives 916 rpm.
        return ((*answer)[2] * 256 + (*answer)[3]) / 4;
    };
    EXPECT_NEAR(rpm(MonoTime{}), 916, 20);
    EXPECT_GT(rpm(MonoTime{} + 110s), 2000);
    // Several PIDs in one request come back in one answer, unsupported ones left out.
    EXPECT_EQ(ask(car, MonoTime{}, 0, {0x01, 0x0D, 0xC0, 0x46}),
              (Bytes{0x41, 0x0D, 0x00, 0x46, 61}));
}

// Mode 02 answers name the PID and the frame before the data; only frame 0
// exists, and an ECU without a stored code says 00 00 for PID 02.
TEST(SimulatedCarFreezeFrame, AnswersFrameZeroWithTheValuesOfItsMoment) {
    SimulatedCar car(*find_scenario("can250"), MonoTime{});
    const MonoTime set_at = MonoTime{} + 110s;
    EXPECT_EQ(ask(car, set_at, 0, {0x02, 0x02, 0x00}), (Bytes{0x42, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(ask(car, set_at, 0, {0x02, 0x0C, 0x00}));
    ASSERT_TRUE(car.set_codes("7E8", DtcList::confirmed, {"P0301", "P0420"}, set_at));
    // Live values read at the very moment the codes set are the reference for what the frame must
    // still return a minute later.
    const Bytes rpm_then = *ask(car, set_at, 0, {0x01, 0x0C});
    const Bytes speed_then = *ask(car, set_at, 0, {0x01, 0x0D});

    const MonoTime later = set_at + 60s;
    struct Case {
        Bytes request;
        std::optional<Bytes> answer;
    };
    // In the first bitmap PIDs 02, 04 and 05 give 0x40 + 0x10 + 0x08 = 0x58, and the final 0x01 is
    // set because 42 and 46 lie in a higher range.
    const std::vector<Case> cases = {
        {{0x02, 0x02, 0x00}, Bytes{0x42, 0x02, 0x00, 0x03, 0x01}},
        {{0x02, 0x0C, 0x00}, Bytes{0x42, 0x0C, 0x00, rpm_then[2], rpm_then[3]}},
        // Three pairs fit one CAN request; the unsupported and other frames are left out.
        {{0x02, 0x0D, 0x00, 0x1C, 0x00, 0x0C, 0x01},
         Bytes{0x42, 0x0D, 0x00, speed_then[2]}},
        {{0x02, 0x0C, 0x01}, std::nullopt},
        {{0x02, 0x1C, 0x00}, std::nullopt},
        {{0x02, 0x0C}, std::nullopt},
        // Frame 0 holds PID 02 and the ECU's frame PIDs 04 05 0C 0D 0F 10 11 42 46.
        {{0x02, 0x00, 0x00}, Bytes{0x42, 0x00, 0x00, 0x58, 0x1B, 0x80, 0x01}},
        {{0x02, 0x40, 0x00}, Bytes{0x42, 0x40, 0x00, 0x44, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(car, later, 0, c.request), c.answer) << text::hex_bytes(c.request);
    // Without this difference, the frozen values above could not be told apart from live ones.
    EXPECT_NE(ask(car, later, 0, {0x01, 0x0C}), rpm_then) << "the live value moved on";

    // The first code's frame stays while codes come and go; a clear erases it.
    ASSERT_TRUE(car.set_codes("7E8", DtcList::confirmed, {"P0171"}, later));
    // P0301 is no longer confirmed, yet its frame remains because the list was replaced without
    // ever becoming empty.
    EXPECT_EQ(ask(car, later, 0, {0x02, 0x02, 0x00}), (Bytes{0x42, 0x02, 0x00, 0x03, 0x01}));
    EXPECT_EQ(ask(car, later, 0, {0x04}), (Bytes{0x44}));
    EXPECT_EQ(ask(car, later, 0, {0x02, 0x02, 0x00}), (Bytes{0x42, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(car.describe()["ecus"][0]["freezeFrame"].is_null());
}

// The other buses carry one PID and frame per request; a scenario's stored
// codes come with the frame of an earlier drive.
TEST(SimulatedCarFreezeFrame, KLineAnswersOnePairAndScenarioCodesHaveAFrame) {
    SimulatedCar car(*find_scenario("kline"), MonoTime{});
    EXPECT_EQ(ask(car, MonoTime{}, 0, {0x02, 0x02, 0x00}), (Bytes{0x42, 0x02, 0x00, 0x01, 0x71}));
    const auto two = ask(car, MonoTime{}, 0, {0x02, 0x0D, 0x00, 0x0C, 0x00});
    ASSERT_TRUE(two);
    // The four bytes are 42, the PID, the frame number and one byte of speed.
    EXPECT_EQ(two->size(), 4u) << "only the first pair is answered";
    EXPECT_EQ(car.describe()["ecus"][0]["freezeFrame"]["dtc"], "P0171");
}

}  // namespace
}  // namespace vq::sim
