#include "obd/monitor_status.h"

#include <gtest/gtest.h>

#include "app/answers_json.h"

namespace vq {
namespace {

// "label:status" for every row, to compare whole monitor tables at a glance.
std::vector<std::string> statuses(const Json& summary) {
    std::vector<std::string> out;
    for (const auto& row : summary["monitorDetails"])
        out.push_back(row["label"].get<std::string>() + ":" + row["status"].get<std::string>());
    return out;
}

struct MonitorCase {
    std::uint8_t a, b, c, d;
    bool mil;
    int dtc_count;
    std::string ignition;
    int supported, achieved, percent;
    std::vector<std::string> rows;
};

TEST(MonitorStatus, BytesGiveMilCountReadinessAndTheTableOfTheIgnitionType) {
    const std::vector<MonitorCase> cases = {
        // Spark: C = 65 supports catalyst, evaporative system, oxygen sensor
        // and heater; D = 04 leaves the evaporative system incomplete.
        {0x81,
         0x07,
         0x65,
         0x04,
         true,
         1,
         "spark",
         7,
         6,
         85,
         {"Misfire:Complete", "Fuel System:Complete", "Comprehensive Components:Complete",
          "Catalyst:Complete", "Heated Catalyst:Unsupported", "Evaporative System:Not Complete",
          "Secondary Air System:Unsupported", "Gasoline Particulate Filter:Unsupported",
          "Oxygen Sensor:Complete", "Oxygen Sensor Heater:Complete", "EGR / VVT:Unsupported"}},
        // The same bytes under compression ignition: bits 2 and 4 are not
        // monitors, so the incomplete bit 2 of D no longer counts.
        {0x81,
         0x0F,
         0x65,
         0x04,
         true,
         1,
         "compression",
         6,
         6,
         100,
         {"Misfire:Complete", "Fuel System:Complete", "Comprehensive Components:Complete",
          "NMHC Catalyst:Complete", "NOx Aftertreatment:Unsupported",
          "Boost Pressure System:Unsupported", "Exhaust Gas Sensor:Complete", "PM Filter:Complete",
          "EGR / VVT:Unsupported"}},
        // Continuous monitors not complete (B bits 4-6), MIL off, 3 codes.
        {0x03,
         0x73,
         0x00,
         0x00,
         false,
         3,
         "spark",
         2,
         0,
         0,
         {"Misfire:Not Complete", "Fuel System:Not Complete",
          "Comprehensive Components:Unsupported", "Catalyst:Unsupported",
          "Heated Catalyst:Unsupported", "Evaporative System:Unsupported",
          "Secondary Air System:Unsupported", "Gasoline Particulate Filter:Unsupported",
          "Oxygen Sensor:Unsupported", "Oxygen Sensor Heater:Unsupported",
          "EGR / VVT:Unsupported"}},
        // Nothing supported: 0 %, not a division by zero; B bit 7 is no monitor.
        {0x00, 0x80, 0x00, 0xFF, false, 0, "spark", 0, 0, 0, {}},
        // 2 of 3 truncates to 66.
        {0x7F, 0x03, 0x00, 0x00, false, 127, "spark", 2, 2, 100, {}},
        {0x00, 0x01, 0x03, 0x02, false, 0, "spark", 3, 2, 66, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(c.a) << " " << int(c.b) << " "
                                          << int(c.c) << " " << int(c.d));
        Json s = to_json(evaluate_monitor_status(c.a, c.b, c.c, c.d));
        EXPECT_EQ(s["mil"], c.mil);
        EXPECT_EQ(s["dtcCount"], c.dtc_count);
        EXPECT_EQ(s["ignitionType"], c.ignition);
        EXPECT_EQ(s["readinessSupported"], c.supported);
        EXPECT_EQ(s["readinessAchieved"], c.achieved);
        EXPECT_EQ(s["readinessPercent"], c.percent);
        if (!c.rows.empty()) {
            EXPECT_EQ(statuses(s), c.rows);
        }
    }
}

TEST(MonitorStatus, RowsNameTheirSectionAndSupport) {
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
    EXPECT_EQ(rows[1]["value"], "1 DTC");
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

}  // namespace
}  // namespace vq
