/*
 * Runs read_supply_voltage over scripted adapter answers and over simulated ECUs. The scripted
 * test goes through a table in which each case fixes the replies, the expected volts or failure,
 * and the exact commands sent, so it pins when 0142 is asked as well as what comes back. The
 * simulator test makes the same call through an ELM327 and through a bridge, and checks which
 * single request reaches the wire in each protocol.
 */
#include "obd/supply_voltage.h"

#include <gtest/gtest.h>

#include "obd/shipped_catalog_for_tests.h"
#include "obd/obd_test_support.h"

namespace vq {
namespace {

// `answers` maps a command to the adapter's reply. A command without an entry goes unanswered,
// which is how the last case gets its timeout for 0142. `commands` is compared in order and in
// full, so an extra request fails the case too.
struct VoltageCase {
    std::string name;
    std::map<std::string, std::string> answers;
    Result<double> expected;
    std::vector<std::string> commands;
};

// The failure of an answer without an ECU header: the answer also goes
// to the page on its own.
Failure unread_answer(const std::string& raw) {
    Failure failure{FailureKind::device,
                    "PID 0142 response did not include an ECU header. Raw response: " + raw,
                    {},
                    {}};
    failure.raw_response = raw;
    return failure;
}

const std::vector<std::string> ONLY_RV = {"AT RV"};
const std::vector<std::string> WITH_FALLBACK = {"AT RV", "0142"};

TEST(SupplyVoltage, AdapterReadingElseControlModuleVoltage) {
    // Control module voltage is two bytes in millivolts: 36 B0 is 14000, so 14.0 V, and 31 9C is
    // 12700, so 12.7 V. The second ECU in the two-frame answer sends 30 00, which would be 12.288
    // V, so 14.0 proves that the first frame is used.
    const std::vector<VoltageCase> cases = {
        {"adapter reading", {{"AT RV", "12.6V"}}, 12.6, ONLY_RV},
        {"lower-case unit after a word", {{"AT RV", "VBAT 13.85v"}}, 13.85, ONLY_RV},
        {"unit-less number", {{"AT RV", "14"}}, 14.0, ONLY_RV},
        {"adapter refuses: PID 42 of the first headed frame",
         {{"AT RV", "?"}, {"0142", "7E8 04 41 42 36 B0 00 00 00\r7E9 04 41 42 30 00 00 00 00"}},
         14.0,
         WITH_FALLBACK},
        {"compact line", {{"AT RV", "?"}, {"0142", "7E8044142319C000000"}}, 12.7, WITH_FALLBACK},
        {"not a number is no reading", {{"AT RV", "nan"}, {"0142", "NO DATA"}}, 0.0, WITH_FALLBACK},
        {"vehicle silent", {{"AT RV", "?"}, {"0142", "NO DATA"}}, 0.0, WITH_FALLBACK},
        {"no bus", {{"AT RV", "?"}, {"0142", "UNABLE TO CONNECT"}}, 0.0, WITH_FALLBACK},
        {"empty answer", {{"AT RV", "?"}, {"0142", ""}}, 0.0, WITH_FALLBACK},
        {"headers off",
         {{"AT RV", "?"}, {"0142", "41 42 36 B0"}},
         fail(unread_answer("41 42 36 B0")),
         WITH_FALLBACK},
        {"adapter silent",
         {{"AT RV", testing::NO_ANSWER}},
         fail(FailureKind::no_answer, "ELM327 timeout for command AT RV"),
         ONLY_RV},
        {"PID request unanswered",
         {{"AT RV", "?"}},
         fail(FailureKind::no_answer, "ELM327 timeout for command 0142"),
         WITH_FALLBACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedSession s(c.answers);
        auto volts = read_supply_voltage(s.session.link, testing::shipped_catalog());
        // Stops the test before the wrong side of the Result is read below; the message shows the
        // failure text when volts were expected.
        ASSERT_EQ(volts.has_value(), c.expected.has_value()) << (volts ? "" : volts.error().text);
        if (volts)
            EXPECT_DOUBLE_EQ(*volts, *c.expected);
        else
            EXPECT_EQ(volts.error(), c.expected.error());
        // Checked for failures as well: a silent adapter must end the reading after AT RV, while a
        // refusal must go on to 0142.
        EXPECT_EQ(s.commands, c.commands);
    }
}

TEST(SupplyVoltage, TheBridgeHasNoVoltmeterSoTheEcuIsAsked) {
    auto elm = testing::open_sim_session("default");
    auto bridge = testing::open_sim_session("default", testing::Adapter::bridge);
    auto from_adapter = read_supply_voltage(elm->session.link, testing::shipped_catalog());
    auto from_ecu = read_supply_voltage(bridge->session.link, testing::shipped_catalog());
    // An OBD-on-UDS ECU is asked for identifier F442.
    auto uds = testing::open_sim_session("uds", testing::Adapter::bridge);
    auto from_uds_ecu = read_supply_voltage(uds->session.link, testing::shipped_catalog(),
                                            ObdApplication::on_uds);
    ASSERT_TRUE(from_adapter) << from_adapter.error();
    ASSERT_TRUE(from_ecu) << from_ecu.error();
    ASSERT_TRUE(from_uds_ecu) << from_uds_ecu.error();
    EXPECT_GT(*from_adapter, 11.0);
    EXPECT_GT(*from_ecu, 11.0);
    EXPECT_GT(*from_uds_ecu, 11.0);
    // 03 is the length, 22 the service, F4 42 the identifier; zeros fill the frame to eight bytes.
    // The classic request below has length 02, service 01 and PID 42.
    EXPECT_EQ(uds->commands(), std::vector<std::string>{"SEND 7DF 0322F44200000000"});
    EXPECT_EQ(elm->commands(), std::vector<std::string>{"AT RV"});
    EXPECT_EQ(bridge->commands(), std::vector<std::string>{"SEND 7DF 0201420000000000"});
}

}  // namespace
}  // namespace vq
