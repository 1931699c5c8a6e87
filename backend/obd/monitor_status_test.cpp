#include "obd/monitor_status.h"

#include <gtest/gtest.h>

namespace vq {
namespace {

// "label:status" for every row, to compare whole monitor tables at a glance.
std::vector<std::string> statuses(const MonitorStatus& summary) {
    std::vector<std::string> out;
    for (const auto& row : summary.monitors)
        out.push_back(std::string(row.label) + ":" + std::string(row.status));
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
        const MonitorStatus s = evaluate_monitor_status(c.a, c.b, c.c, c.d);
        EXPECT_EQ(s.mil, c.mil);
        EXPECT_EQ(s.dtc_count, c.dtc_count);
        EXPECT_EQ(s.ignition_type, c.ignition);
        EXPECT_EQ(s.readiness_supported, c.supported);
        EXPECT_EQ(s.readiness_achieved, c.achieved);
        EXPECT_EQ(s.readiness_percent, c.percent);
        if (!c.rows.empty()) {
            EXPECT_EQ(statuses(s), c.rows);
        }
    }
}

}  // namespace
}  // namespace vq
