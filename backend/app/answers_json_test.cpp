/*
 * Pins the JSON that the page receives. For live polls, the helpers build a LiveNext,
 * live_next_document turns it into a library document, and live_next_text must give the same bytes
 * as to_compact_text of that document. The other tests pass fixed codes, rows and status bytes to
 * a builder and compare the answer with literals. The compact texts list members alphabetically,
 * so a renamed or added member shows up as a mismatch.
 */
#include "app/answers_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vq {
namespace {

// The live poll's answer as the document it stands for, built with the
// library from the same values.
Json live_next_document(const LiveNext& next) {
    Json ecus = Json::array();
    for (const auto& ecu : next.ecus) {
        Json rows = Json::array();
        for (const auto& row : ecu.pids) rows.push_back(to_json(row));
        Json object{{"address", ecu.address},
                    {"label", "ECU " + ecu.address},
                    {"pids", rows},
                    {"supportedPids", ecu.supported_pids}};
        if (ecu.name) object["ecuName"] = to_json(*ecu.name);
        ecus.push_back(std::move(object));
    }
    Json pids = Json::array();
    for (const auto& row : next.rows) pids.push_back(to_json(row));
    return {{"adapter",
             {{"busVoltage", next.adapter.bus_voltage},
              {"connected", true},
              {"protocol", next.adapter.protocol},
              {"source", next.adapter.source}}},
            {"ecus", ecus},
            {"pids", pids},
            {"queryPid", next.query_pid},
            {"timestamp", next.timestamp}};
}

// Puts text into name, display, unit, raw and rawLines, so one awkward string tests the escaping
// of them together. raw also holds a carriage return, which JSON has to escape.
PidRow row_with(PidValue value, std::string text = "Engine speed", bool missing = false) {
    return {"010C", text, "RPM xxxxx " + text, "rpm " + text, "7E804410C0E07000000\r" + text,
            {"7E804410C0E07000000", text}, std::move(value), missing};
}

LiveNext live_next_with(std::vector<PidRow> rows, std::string text, double volts) {
    LiveNext next;
    next.adapter = {volts, "ISO 15765-4 " + text, "ELM327"};
    next.ecus = {{"7E8", rows, {"0100", "010C", text}, {}}, {"7E9" + text, {}, {}, {}}};
    if (!text.empty()) next.ecus[0].name = EcuName{"ECM" + text, "Engine" + text, "Engine (7E8)" + text};
    next.rows = rows;
    next.query_pid = "010C" + text;
    next.timestamp = "2026-12-15T15:20:33.601Z" + text;
    return next;
}

TEST(LiveNextText, IsWhatTheLibraryPrintsForTheSameDocument) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Mixes a quote, a backslash, control bytes and valid multi-byte UTF-8 with 0xff and 0xfe,
    // which can't occur in UTF-8, so both writers must also agree on malformed input.
    const std::string awkward = "q\"b\\s/\x01\x1f\n\r\t °C \xe2\x82\xac \xff\xfe end";
    std::vector<LiveNext> cases = {
        LiveNext{},
        live_next_with({row_with(std::int64_t{898})}, "", 12.6),
        live_next_with({row_with(PidValue{}, "", true)}, "", 0.0),
        live_next_with({row_with(std::string("O2S11, O2S12"), awkward)}, awkward, nan),
        live_next_with({row_with(Json{{"b", 1}, {"a", {true, nullptr, 2.5}}})}, "x", inf),
    };
    // Each value serves as row value and as bus voltage. The list takes in NaN and infinity, which
    // JSON numbers can't express, negative zero, 0.1 + 0.2, which needs 17 digits
    // (0.30000000000000004), and the largest and smallest positive double.
    for (double value : {10.0, 2.13, 1e-7, 1e21, -0.0, 0.1 + 0.2, 123456789012345.6, nan, -inf,
                         std::numeric_limits<double>::max(), 5e-324})
        cases.push_back(live_next_with({row_with(value)}, "", value));
    // The maximum, 2^63 - 1, has no exact double, so a writer that went through double would print
    // another number. Two rows also test the separator between array elements.
    for (std::int64_t value : {std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), std::int64_t{-1}})
        cases.push_back(live_next_with({row_with(value), row_with(value, "second")}, "", 13.8));

    // Cases 0 to 4 are the hand-written ones, 5 to 15 the doubles and 16 to 18 the integers, so
    // the index printed on a mismatch leads to the input.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(live_next_text(cases[i]), to_compact_text(live_next_document(cases[i])))
            << "case " << i;
}

// A code read over UDS keeps its five characters and description, and adds
// its failure type with a text; a classic code has neither member.
TEST(TroubleCodesJson, CodesReadOverUdsCarryTheirFailureType) {
    // 0x00 is a failure type of its own and not the same as none: P0420 must show "00", P0301 no
    // member at all.
    const std::vector<TroubleCode> codes{{"P0133", 0x26}, {"P0420", 0x00}, {"P0301", std::nullopt}};
    const Json list = trouble_codes_json(codes);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["code"], "P0133");
    EXPECT_EQ(list[0]["failureType"], "26");
    EXPECT_EQ(list[0]["failureTypeText"], "signal rate of change below threshold");
    EXPECT_FALSE(list[0]["description"].get<std::string>().empty());
    EXPECT_EQ(list[1]["failureType"], "00");
    EXPECT_EQ(list[1]["failureTypeText"], "no sub-type information");
    EXPECT_FALSE(list[2].contains("failureType"));
    EXPECT_FALSE(list[2].contains("failureTypeText"));
    EXPECT_EQ(list[2], trouble_codes_json(std::vector<std::string>{"P0301"})[0]);
}

// A row as the page receives it: a placeholder says so, a row with a value
// leaves the mark out.
TEST(PidRowJson, NamesEveryFieldAndMarksOnlyPlaceholders) {
    // The two closing flags are missing and numeric. The value fits the raw reply: 0x1AF8 is 6904,
    // and PID 0C counts quarter revolutions, so 6904 / 4 = 1726.
    const PidRow rpm{"010C", "Engine speed", "RPM xxxxx rpm", "rpm", "7E804410C1AF8\r\r>",
                     {"7E804410C1AF8"}, std::int64_t{1726}, false, true};
    EXPECT_EQ(
        to_compact_text(to_json(rpm)),
        R"({"display":"RPM xxxxx rpm","id":"010C","name":"Engine speed","numeric":true,)"
        R"("raw":"7E804410C1AF8\r\r>","rawLines":["7E804410C1AF8"],"unit":"rpm","value":1726})");
    const PidRow coolant{"0105", "Engine coolant temperature", "ECT xxx °C", "", "", {}, {}, true,
                         true};
    EXPECT_EQ(
        to_compact_text(to_json(coolant)),
        R"({"display":"ECT xxx °C","id":"0105","missing":true,)"
        R"("name":"Engine coolant temperature","numeric":true,"raw":"","rawLines":[],"unit":"","value":null})");
    PidRow row;
    row.value = std::string("1A F8");
    EXPECT_EQ(to_json(row)["value"], "1A F8");
    row.value = 0.45;
    EXPECT_EQ(to_json(row)["value"], 0.45);
}

TEST(MonitorStatusJson, RowsNameTheirSectionAndSupport) {
    // 0x65 is 0110 0101. Its bit 1 is clear, which makes Heated Catalyst unsupported; that row has
    // index 4, after three continuous monitors and the one for bit 0.
    Json s = to_json(evaluate_monitor_status(0x81, 0x07, 0x65, 0x04));
    EXPECT_EQ(
        to_compact_text(s["monitorDetails"][0]),
        R"({"label":"Misfire","section":"Continuous Monitors","status":"Complete","supported":"YES"})");
    EXPECT_EQ(
        to_compact_text(s["monitorDetails"][4]),
        R"({"label":"Heated Catalyst","section":"Non-Continuous Monitors","status":"Unsupported","supported":"NO"})");
}

TEST(DiagnosticValues, SevenRowsFromTheSummaryAndTheThreeLists) {
    Json rows = diagnostic_values(evaluate_monitor_status(0x81, 0x07, 0x65, 0x04),
                                  {{"P0133", std::nullopt}, {"P0420", std::nullopt}}, {},
                                  {{"P0420", std::nullopt}});
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(
        to_compact_text(rows[0]),
        R"({"id":"mil-status","label":"Check Status","mode":"01","pid":"0101","saePid":"0x01","value":"ON"})");
    // The count comes from the low seven bits of the first byte, 0x81 & 0x7f = 1, and not from the
    // confirmed list, which holds two codes here.
    EXPECT_EQ(rows[1]["value"], "1 DTC");
    // 0x07 supports three continuous monitors and 0x65 four more, seven in all. 0x04 marks one of
    // these as unfinished, leaving 6 of 7, or 85.7 percent, which is cut to 85 and not rounded.
    EXPECT_EQ(rows[2]["value"], "6 / 7 (85%)");
    EXPECT_EQ(rows[3]["value"], "spark");
    EXPECT_EQ(
        to_compact_text(rows[4]),
        R"({"id":"confirmed-dtc-list","label":"Confirmed DTCs","mode":"03","value":"P0133, P0420"})");
    EXPECT_EQ(rows[5]["value"], "None");
    EXPECT_EQ(rows[5]["mode"], "07");
    EXPECT_EQ(rows[6]["value"], "P0420");
    EXPECT_EQ(rows[6]["mode"], "0A");

    const std::vector<std::pair<std::uint8_t, std::string>> counts = {
        {0x00, "0 DTCs"}, {0x01, "1 DTC"}, {0x83, "3 DTCs"}};
    for (const auto& [a, text] : counts)
        EXPECT_EQ(diagnostic_values(evaluate_monitor_status(a, 0, 0, 0), {}, {}, {})[1]["value"],
                  text);
    EXPECT_EQ(diagnostic_values(evaluate_monitor_status(0, 0x08, 0, 0), {}, {}, {})[3]["value"],
              "compression");
    // Codes read over UDS show their failure type.
    EXPECT_EQ(diagnostic_values(evaluate_monitor_status(0x82, 0, 0, 0),
                                {{"P0133", 0x26}, {"P0420", 0x00}}, {}, {})[4]["value"],
              "P0133-26, P0420-00");
}

TEST(ClearAnswer, NamesWhoAcknowledgedAndWhoRefused) {
    // One ECU's refusal doesn't turn ok to false; the page learns of it from refused.
    const ClearOutcome outcome{{"7E8"}, {"7E9"}, "Emission-related DTCs cleared by ECU 7E8."};
    EXPECT_EQ(clear_answer(outcome), (Json{{"acknowledged", {"7E8"}},
                                           {"message", "Emission-related DTCs cleared by ECU 7E8."},
                                           {"ok", true},
                                           {"refused", {"7E9"}}}));
    EXPECT_EQ(clear_answer({})["acknowledged"], Json::array());
}

TEST(DisconnectAnswer, SaysWhetherASessionWasOpen) {
    EXPECT_EQ(to_compact_text(disconnect_answer(true)),
              R"({"connected":false,"hadSession":true,"ok":true})");
    EXPECT_EQ(to_compact_text(disconnect_answer(false)),
              R"({"connected":false,"hadSession":false,"ok":true})");
}

}  // namespace
}  // namespace vq
