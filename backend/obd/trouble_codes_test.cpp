/*
 * Checks the code readers and the clear at two levels: against simulated cars, whose own
 * description supplies the expected codes, and against scripted sessions that return one fixed
 * adapter answer. The simulated runs cover both adapters and several buses; the scripted ones pin
 * the outcome lists, messages and failure texts word for word. The last test puts a clear between
 * two diagnostic reads, so that codes and lamp are compared before and after, and then lets the
 * ECUs refuse.
 */
#include "obd/trouble_codes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "obd/diagnostics.h"
#include "obd/shipped_catalog_for_tests.h"
#include "obd/obd_test_support.h"

namespace vq {
namespace {

using testing::Adapter;
using Codes = std::vector<std::string>;

// One row ties together the request, its positive response byte (the service plus 0x40, so 07
// gives 47) and the key under which a simulated ECU describes the same codes.
struct CodeService {
    std::string service;
    std::uint8_t response_byte;
    std::string list;  // the member of the scenario's facts
};

const std::vector<CodeService> SERVICES = {
    {"03", 0x43, "confirmed"}, {"07", 0x47, "pending"}, {"0A", 0x4A, "permanent"}};

Codes codes_in(const Json& ecu, const std::string& list) {
    return ecu[list].get<Codes>();
}

// The faults are handed to the simulation, so one scenario can run several times with differently
// shaped answers and must still give the same codes.
struct CarCase {
    std::string scenario;
    Adapter adapter;
    std::vector<std::string> faults;
};

TEST(TroubleCodes, BothReadersGiveTheCarsCodesThroughBothAdapters) {
    const std::vector<CarCase> cases = {
        {"many-dtcs", Adapter::elm327, {}},
        {"many-dtcs", Adapter::elm327, {"interleave", "padding=AA"}},
        {"many-dtcs", Adapter::bridge, {}},
        {"many-dtcs", Adapter::bridge, {"interleave", "padding=AA"}},
        {"many-dtcs", Adapter::bridge, {"bridge-ok", "bridge-compact"}},
        {"default", Adapter::elm327, {"padding=55"}},
        {"can29", Adapter::elm327, {}},
        {"can29", Adapter::bridge, {"padding=CC"}},
        {"diesel", Adapter::bridge, {}},
        // Codes come three to a line there, under each ECU's source address.
        {"kline", Adapter::elm327, {}},
        {"kwp", Adapter::elm327, {}},
        {"kwp-5baud", Adapter::elm327, {}},
        {"j1850-pwm", Adapter::elm327, {}},
        {"j1850-vpw", Adapter::elm327, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + (c.adapter == Adapter::bridge ? " bridge" : " elm327"));
        auto s = testing::open_sim_session(c.scenario, c.adapter, c.faults);
        // Taking the expected codes from the car itself keeps this test valid when a scenario's
        // codes change.
        const Json facts = s->sim.car->describe();
        for (const auto& service : SERVICES) {
            SCOPED_TRACE(service.service);
            DtcMap expected;
            Codes merged;
            for (const auto& ecu : facts["ecus"]) {
                // An ECU without permanent codes gets no entry at all, while one that supports
                // them but has none gets an empty list. The comparison of the maps below tells the
                // two apart.
                if (service.list == "permanent" && !ecu["permanentSupported"]) continue;
                expected[ecu["address"]] = codes_in(ecu, service.list);
                for (const auto& code : codes_in(ecu, service.list)) merged.push_back(code);
            }
            // Two ECUs may hold the same code. The flat list promises it once and in ascending
            // order, so the expectation is brought into that form too.
            std::sort(merged.begin(), merged.end());
            merged.erase(std::unique(merged.begin(), merged.end()), merged.end());

            auto by_ecu = read_dtc_answer(s->session, service.service, service.response_byte);
            ASSERT_TRUE(by_ecu) << by_ecu.error();
            EXPECT_EQ(by_ecu->codes, expected);
            // Interleaved frames, padding and the bridge's compact form are normal answers and
            // must not be taken for a line fault.
            EXPECT_FALSE(by_ecu->transient_fault);
            auto list = read_dtc_list(s->session, service.service, service.response_byte);
            ASSERT_TRUE(list) << list.error();
            EXPECT_EQ(*list, merged);
        }
    }
}

TEST(TroubleCodes, NoAnswerIsNoCodeUnlessTheBridgeHeardNothingAtAll) {
    // A silent car: the ELM327 says NO DATA, the bridge that acknowledges
    // requests sends a bare OK; both are empty results.
    for (const auto& [adapter, faults] : std::vector<std::pair<Adapter, std::vector<std::string>>>{
             {Adapter::elm327, {}}, {Adapter::bridge, {"bridge-ok"}}}) {
        auto s = testing::open_sim_session("silent", adapter, faults);
        auto by_ecu = read_dtc_answer(s->session, "03", 0x43);
        ASSERT_TRUE(by_ecu) << by_ecu.error();
        EXPECT_TRUE(by_ecu->codes.empty());
        auto list = read_dtc_list(s->session, "07", 0x47);
        ASSERT_TRUE(list) << list.error();
        EXPECT_TRUE(list->empty());
    }
    // Without even an acknowledgement the bridge's time-out is the failure.
    auto s = testing::open_sim_session("silent", Adapter::bridge);
    // This bridge runs without the "bridge-ok" fault of the loop above, so nothing at all comes
    // back. In the expected text, 0103 is the length byte 01 followed by service 03, sent to the
    // broadcast identifier 7DF.
    auto list = read_dtc_list(s->session, "03", 0x43);
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().text.starts_with("PiCAN2 bridge timeout for SEND 7DF 0103"))
        << list.error();
    // The count at the end pins that the time-out is reported after three attempts and not after
    // the first.
    EXPECT_TRUE(list.error().text.ends_with("(3 PiCAN2 attempts)")) << list.error();
}

TEST(ClearDtcs, AnAcknowledgementIsASuccessAndEachEcuIsNamed) {
    struct Case {
        std::string answer;
        Codes acknowledged, refused;
        std::string message;
    };
    // The name of an ECU depends on the form of the answer: 7E8 is a CAN identifier, 10 is the
    // third header byte of 48 6B 10, and a bare 44 names nobody, so its list stays empty although
    // the clear succeeded.
    const std::vector<Case> cases = {
        {"44", {}, {}, "Emission-related DTCs cleared."},
        {"7E8 01 44 00 00 00 00 00 00", {"7E8"}, {}, "Emission-related DTCs cleared."},
        {"48 6B 10 44 07", {"10"}, {}, "Emission-related DTCs cleared."},
        // Busy first, then done: no refusal.
        {"7E8 03 7F 04 78 00 00 00 00\r7E8 01 44 00 00 00 00 00 00",
         {"7E8"},
         {},
         "Emission-related DTCs cleared."},
        {"7E9 03 7F 04 22 00 00 00 00\r7E8 01 44 00 00 00 00 00 00",
         {"7E8"},
         {"7E9"},
         "Emission-related DTCs cleared by ECU 7E8; refused by ECU 7E9. Adapter answer: 7E9 03 7F "
         "04 22 00 00 00 00 7E8 01 44 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        testing::ScriptedSession s({{"04", c.answer}});
        auto cleared = clear_dtcs(s.session);
        ASSERT_TRUE(cleared) << cleared.error();
        EXPECT_EQ(cleared->acknowledged, c.acknowledged);
        EXPECT_EQ(cleared->refused, c.refused);
        EXPECT_EQ(cleared->message, c.message);
        // Exactly one command was sent: neither a busy answer nor a partial refusal makes the
        // clear repeat its request.
        EXPECT_EQ(s.commands, std::vector<std::string>{"04"});
    }
}

// A refusal or silence from every ECU is no success, whatever the words.
TEST(ClearDtcs, NoAcknowledgementIsAFailureWithTheAdaptersText) {
    // Each pair is the adapter's answer and the text expected in the failure. They are the same
    // except for the empty answer, which is shown as "(nothing)" so that the message does not end
    // in a blank.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7F 04 22", "7F 04 22"},
        {"7E8 03 7F 04 22 00 00 00 00", "7E8 03 7F 04 22 00 00 00 00"},
        {"NO DATA", "NO DATA"},
        {"OK", "OK"},
        {"7E8 06 41 00 BE 3F A8 13 00", "7E8 06 41 00 BE 3F A8 13 00"},  // not an answer to 04
        {"", "(nothing)"},
    };
    for (const auto& [answer, shown] : cases) {
        SCOPED_TRACE(answer);
        testing::ScriptedSession s({{"04", answer}});
        auto cleared = clear_dtcs(s.session);
        ASSERT_FALSE(cleared);
        EXPECT_EQ(cleared.error().text, "No ECU acknowledged the clear. Adapter answer: " + shown);
    }
    // With no answer scripted, the request itself fails. That error must come through unchanged
    // instead of being reworded as a missing acknowledgement.
    testing::ScriptedSession silent;
    auto timed_out = clear_dtcs(silent.session);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().text, "ELM327 timeout for command 04");
}

// OBD-on-UDS cars are cleared with 14 FF FF 33 (the engine answers after
// "response pending") and acknowledge with 54.
TEST(ClearDtcs, TheCarForgetsItsCodesAndTheMilGoesOff) {
    const std::pair<const char*, Adapter> cars[] = {{"default", Adapter::elm327},
                                                    {"default", Adapter::bridge},
                                                    {"uds", Adapter::elm327},
                                                    {"uds29", Adapter::bridge}};
    for (const auto& [scenario, adapter] : cars) {
        SCOPED_TRACE(scenario);
        auto s = testing::open_sim_session(scenario, adapter);
        // The clear chooses between 04 and 14 FF FF 33 by this field, so it has to be set before
        // the first exchange with the car.
        if (std::string_view(scenario).starts_with("uds"))
            s->session.application = ObdApplication::on_uds;
        auto before = read_diagnostics(s->session, testing::shipped_catalog());
        ASSERT_TRUE(before) << before.error();
        // The lamp must be lit to begin with, or finding it off after the clear would prove
        // nothing.
        EXPECT_TRUE(before->at(0).monitors.mil);

        auto cleared = clear_dtcs(s->session);
        ASSERT_TRUE(cleared) << cleared.error();
        EXPECT_EQ(cleared->message, "Emission-related DTCs cleared.");

        auto after = read_diagnostics(s->session, testing::shipped_catalog());
        ASSERT_TRUE(after) << after.error();
        const EcuDiagnostics& engine = after->at(0);
        EXPECT_FALSE(engine.monitors.mil);
        EXPECT_TRUE(engine.confirmed.empty());
        // Permanent codes stay until the ECU's own monitors erase them.
        ASSERT_EQ(engine.permanent.size(), 1u);
        EXPECT_EQ(engine.permanent[0].code, "P0420");
    }
    // Each ECU of the other buses acknowledges under its source address.
    auto pwm = testing::open_sim_session("j1850-pwm");
    auto acknowledged = clear_dtcs(pwm->session);
    ASSERT_TRUE(acknowledged) << acknowledged.error();
    EXPECT_EQ(acknowledged->acknowledged, (Codes{"10", "18"}));
    // Asks the simulated car for its state again, so this shows that the codes are gone and not
    // merely that the clear was acknowledged.
    EXPECT_EQ(pwm->sim.car->describe()["ecus"][0]["confirmed"], Json::array());
    // A car whose ECUs all refuse keeps its codes, and the clear fails.
    auto s = testing::open_sim_session("default", Adapter::elm327, {"refuse-clear"});
    auto refused = clear_dtcs(s->session);
    ASSERT_FALSE(refused);
    // This adapter text has no spaces within a frame: 7E8 03 7F 04 22 and its padding arrive as
    // 7E8037F042200000000. Both ECUs' refusals are kept, joined by one space.
    EXPECT_EQ(refused.error().text,
              "No ECU acknowledged the clear. Adapter answer: 7E8037F042200000000 "
              "7E9037F042200000000");
    // The lamp is still on in the car, so the refused clear changed nothing there.
    EXPECT_EQ(s->sim.car->describe()["ecus"][0]["mil"], true);
    auto uds = testing::open_sim_session("uds", Adapter::elm327, {"refuse-clear"});
    uds->session.application = ObdApplication::on_uds;
    auto uds_refused = clear_dtcs(uds->session);
    ASSERT_FALSE(uds_refused);
    EXPECT_TRUE(uds_refused.error().text.starts_with("No ECU acknowledged the clear. Adapter answer: "))
        << uds_refused.error();
    // 7F1422 refuses service 14, which shows that the UDS request went out and not 04. A search is
    // enough here, as the rest of the adapter's text is not pinned.
    EXPECT_NE(uds_refused.error().text.find("7F1422"), std::string::npos) << uds_refused.error();
    EXPECT_EQ(uds->sim.car->describe()["ecus"][0]["mil"], true);
}

}  // namespace
}  // namespace vq
