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
    const std::string awkward = "q\"b\\s/\x01\x1f\n\r\t °C \xe2\x82\xac \xff\xfe end";
    std::vector<LiveNext> cases = {
        LiveNext{},
        live_next_with({row_with(std::int64_t{898})}, "", 12.6),
        live_next_with({row_with(PidValue{}, "", true)}, "", 0.0),
        live_next_with({row_with(std::string("O2S11, O2S12"), awkward)}, awkward, nan),
        live_next_with({row_with(Json{{"b", 1}, {"a", {true, nullptr, 2.5}}})}, "x", inf),
    };
    for (double value : {10.0, 2.13, 1e-7, 1e21, -0.0, 0.1 + 0.2, 123456789012345.6, nan, -inf,
                         std::numeric_limits<double>::max(), 5e-324})
        cases.push_back(live_next_with({row_with(value)}, "", value));
    for (std::int64_t value : {std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), std::int64_t{-1}})
        cases.push_back(live_next_with({row_with(value), row_with(value, "second")}, "", 13.8));

    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(live_next_text(cases[i]), to_compact_text(live_next_document(cases[i])))
            << "case " << i;
}

// A code read over UDS keeps its five characters and description, and adds
// its failure type with a text; a classic code has neither member.
TEST(TroubleCodesJson, CodesReadOverUdsCarryTheirFailureType) {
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

}  // namespace
}  // namespace vq
