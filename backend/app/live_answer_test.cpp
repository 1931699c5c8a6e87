// The live snapshot as the page receives it. What goes into the snapshot is
// tested in obd/ (live_data_test.cpp).
#include <gtest/gtest.h>

#include "app/answers_json.h"

namespace vq {
namespace {

// One ECU with a name and two rows beside one with neither, so that a single snapshot shows both
// how optional parts are written and how they look when absent.
LiveSnapshot snapshot_of_two_ecus() {
    const PidRow status{"0101", "Monitor status", "", "", "7E8 06 41 01 00 07 E5 00", {}, std::string("x")};
    const PidRow placeholder{"0105", "Coolant", "", "", "", {}, {}, true, true};
    LiveSnapshot snapshot;
    snapshot.adapter = {12.6, "ISO 15765-4 (CAN 11/500)", "ELM327"};
    snapshot.ecus = {{"7E8", {status, placeholder}, {"0101", "0105"}, EcuName{"ECM", "Engine", "Engine (7E8)"}},
                     {"7E9", {}, {"0101"}, std::nullopt}};
    // The top-level rows repeat the first ECU's, which is what lets a test compare the answer's
    // two row lists with each other.
    snapshot.pids = snapshot.ecus[0].pids;
    // The repeated 0101 would expose any sorting or removal of duplicates on the way to the
    // answer.
    snapshot.supported_pids = {"0101", "0105", "0101"};
    snapshot.obd.adapter = "ELM327";
    snapshot.obd.application = {"OBD", "SAE J1979", "0100"};
    snapshot.obd.transport = "USB serial";
    snapshot.obd.transport_protocol = "ISO 15765-4 (CAN 11/500)";
    snapshot.timestamp = "2026-03-01T08:05:00.000Z";
    snapshot.drive_position = "P";
    return snapshot;
}

// Checks where each part of the snapshot lands in the answer. Rows are compared through to_json,
// so this test fixes their place and order but not the format of a row.
TEST(LiveAnswer, TheSnapshotAroundTheEcuRows) {
    const LiveSnapshot snapshot = snapshot_of_two_ecus();
    const Json answer = live_answer(snapshot);
    EXPECT_EQ(answer["adapter"], (Json{{"busVoltage", 12.6},
                                       {"connected", true},
                                       {"protocol", "ISO 15765-4 (CAN 11/500)"},
                                       {"source", "ELM327"}}));
    ASSERT_EQ(answer["ecus"].size(), 2u);
    EXPECT_EQ(answer["ecus"][0]["address"], "7E8");
    // The label is built from the address 7E8; the name's own "Engine (7E8)" is not used for it.
    EXPECT_EQ(answer["ecus"][0]["label"], "ECU 7E8");
    EXPECT_EQ(answer["ecus"][0]["ecuName"]["acronym"], "ECM");
    // An ECU without a name has no ecuName member at all, unlike the odometer below, which is
    // present as null.
    EXPECT_FALSE(answer["ecus"][1].contains("ecuName"));
    EXPECT_EQ(answer["ecus"][0]["pids"][1], to_json(snapshot.pids[1]));
    EXPECT_EQ(answer["pids"], answer["ecus"][0]["pids"]);
    EXPECT_EQ(answer["supportedPids"], (Json{"0101", "0105", "0101"}));
    // The monitors come from the diagnostics route; these are placeholders.
    EXPECT_EQ(answer["monitors"], Json::parse(R"({"complete":0,"dtcCount":0,
        "incomplete":0,"mil":false,"readinessPercent":0})"));
    EXPECT_EQ(answer["obd"]["applicationProtocol"], "OBD");
    EXPECT_EQ(answer["obd"]["transport"], "USB serial");
    // The fixture sets no odometer, and the page still receives the member.
    EXPECT_EQ(answer["odometer"], nullptr);
    EXPECT_EQ(answer["transmission"]["drivePosition"], "P");
    EXPECT_EQ(answer["timestamp"], "2026-03-01T08:05:00.000Z");
}

// An OBD-on-UDS vehicle's block names the application alone.
TEST(LiveAnswer, UdsVehiclesNameOnlyTheirApplication) {
    // The fixture's adapter, transport and transport protocol stay filled in. Since the whole obd
    // block is compared, the test fails if any of them is still written once uds is set.
    LiveSnapshot snapshot = snapshot_of_two_ecus();
    snapshot.uds = true;
    snapshot.obd.application = {"OBDonUDS or ZEVonUDS", "SAE J1979-2 / SAE J1979-3", "22F810"};
    EXPECT_EQ(live_answer(snapshot)["obd"],
              (Json{{"applicationFamily", "SAE J1979-2 / SAE J1979-3"},
                    {"applicationProtocol", "OBDonUDS or ZEVonUDS"},
                    {"discoveryProbe", "22F810"}}));
}

// Compares the printed text rather than a document, so member order counts too, and the empty
// obdStandard has to appear as "" instead of being dropped. The adapter name comes from the kind
// set on the link, and the two candidates carry the functional request identifiers, 7DF for 11-bit
// and 18DB33F1 for 29-bit CAN.
TEST(ObdSummaryJson, NamesTheBridgeAndTheFunctionalIdentifiersOfAClassicCar) {
    AdapterLink link;
    link.adapter = AdapterKind::pican2;
    EXPECT_EQ(
        to_compact_text(to_json(obd_summary(link, "Ethernet TCP", "P", "", 1))),
        R"({"adapter":"PiCAN2 Bridge","applicationFamily":"SAE J1979","applicationProtocol":"OBD",)"
        R"("canDiscoveryCandidates":[{"application":"sae-j1979","id":"functional-11bit","note":)"
        R"("Classic functional OBD on 11-bit CAN","requestId":"7DF"},{"application":"sae-j1979",)"
        R"("id":"functional-29bit","note":"Classic functional OBD on 29-bit CAN","requestId":)"
        R"("18DB33F1"}],"discoveryProbe":"0100","obdStandard":"","transport":"Ethernet TCP",)"
        R"("transportProtocol":"P"})");
}

}  // namespace
}  // namespace vq
