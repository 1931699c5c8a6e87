#include "obd/monitor_status.h"

#include <array>
#include <span>
#include <string_view>

#include "base/text.h"

namespace vq {
namespace {

constexpr std::uint8_t MIL_BIT = 0x80;
constexpr std::uint8_t DTC_COUNT_MASK = 0x7F;
constexpr std::uint8_t COMPRESSION_IGNITION_BIT = 0x08;
constexpr std::string_view CONTINUOUS = "Continuous Monitors";
constexpr std::string_view NON_CONTINUOUS = "Non-Continuous Monitors";

struct ContinuousMonitor {
    std::string_view label;
    int supported_bit;   // in B
    int incomplete_bit;  // in B
};

constexpr std::array<ContinuousMonitor, 3> CONTINUOUS_MONITORS{{
    {"Misfire", 0, 4},
    {"Fuel System", 1, 5},
    {"Comprehensive Components", 2, 6},
}};

// One bit in C (supported) and the same bit in D (not complete).
struct NonContinuousMonitor {
    std::string_view label;
    int bit;
};

constexpr std::array<NonContinuousMonitor, 8> SPARK_MONITORS{{
    {"Catalyst", 0},
    {"Heated Catalyst", 1},
    {"Evaporative System", 2},
    {"Secondary Air System", 3},
    {"Gasoline Particulate Filter", 4},
    {"Oxygen Sensor", 5},
    {"Oxygen Sensor Heater", 6},
    {"EGR / VVT", 7},
}};

// Bits 2 and 4 are reserved under compression ignition.
constexpr std::array<NonContinuousMonitor, 6> COMPRESSION_MONITORS{{
    {"NMHC Catalyst", 0},
    {"NOx Aftertreatment", 1},
    {"Boost Pressure System", 3},
    {"Exhaust Gas Sensor", 5},
    {"PM Filter", 6},
    {"EGR / VVT", 7},
}};

bool bit_set(std::uint8_t byte, int bit) {
    return (byte >> bit) & 1;
}

struct Readiness {
    Json rows = Json::array();
    int supported = 0;
    int achieved = 0;

    void add(std::string_view label, std::string_view section, bool is_supported, bool complete) {
        std::string_view status = !is_supported ? "Unsupported"
                                  : complete    ? "Complete"
                                                : "Not Complete";
        rows.push_back({{"label", label},
                        {"section", section},
                        {"status", status},
                        {"supported", is_supported ? "YES" : "NO"}});
        if (is_supported) {
            ++supported;
            if (complete) ++achieved;
        }
    }
};

Json summary_object(int dtc_count, std::string_view ignition, bool mil, Readiness readiness) {
    const int percent = readiness.supported ? readiness.achieved * 100 / readiness.supported : 0;
    return {{"dtcCount", dtc_count},
            {"ignitionType", ignition},
            {"mil", mil},
            {"monitorDetails", std::move(readiness.rows)},
            {"readinessAchieved", readiness.achieved},
            {"readinessPercent", percent},
            {"readinessSupported", readiness.supported}};
}

std::string code_list_text(const std::vector<std::string>& codes) {
    return codes.empty() ? "None" : text::join(codes, ", ");
}

Json mode01_row(std::string_view id, std::string_view label, std::string value) {
    return {{"id", id},      {"label", label},   {"mode", "01"},
            {"pid", "0101"}, {"saePid", "0x01"}, {"value", std::move(value)}};
}

Json code_list_row(std::string_view id, std::string_view mode, std::string_view label,
                   const std::vector<std::string>& codes) {
    return {{"id", id}, {"label", label}, {"mode", mode}, {"value", code_list_text(codes)}};
}

}  // namespace

Json evaluate_monitor_status(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const bool compression = b & COMPRESSION_IGNITION_BIT;
    Readiness readiness;
    for (const auto& monitor : CONTINUOUS_MONITORS)
        readiness.add(monitor.label, CONTINUOUS, bit_set(b, monitor.supported_bit),
                      !bit_set(b, monitor.incomplete_bit));
    const std::span<const NonContinuousMonitor> monitors =
        compression ? std::span<const NonContinuousMonitor>(COMPRESSION_MONITORS)
                    : std::span<const NonContinuousMonitor>(SPARK_MONITORS);
    for (const auto& monitor : monitors)
        readiness.add(monitor.label, NON_CONTINUOUS, bit_set(c, monitor.bit),
                      !bit_set(d, monitor.bit));
    return summary_object(a & DTC_COUNT_MASK, compression ? "compression" : "spark", a & MIL_BIT,
                          std::move(readiness));
}

Json diagnostic_values(const Json& summary, const std::vector<std::string>& confirmed,
                       const std::vector<std::string>& pending,
                       const std::vector<std::string>& permanent) {
    const int count = summary.value("dtcCount", 0);
    const std::string readiness = std::to_string(summary.value("readinessAchieved", 0)) + " / " +
                                  std::to_string(summary.value("readinessSupported", 0)) + " (" +
                                  std::to_string(summary.value("readinessPercent", 0)) + "%)";
    Json rows = Json::array();
    rows.push_back(
        mode01_row("mil-status", "Check Status", summary.value("mil", false) ? "ON" : "OFF"));
    rows.push_back(mode01_row("stored-dtc-count", "Number of Stored DTCs",
                              std::to_string(count) + (count == 1 ? " DTC" : " DTCs")));
    rows.push_back(mode01_row("readiness-summary", "Readiness Complete", readiness));
    rows.push_back(mode01_row("ignition-monitor-type", "Monitor Type",
                              summary.value("ignitionType", "spark")));
    rows.push_back(code_list_row("confirmed-dtc-list", "03", "Confirmed DTCs", confirmed));
    rows.push_back(code_list_row("pending-dtc-list", "07", "Pending DTCs", pending));
    rows.push_back(code_list_row("permanent-dtc-list", "0A", "Permanent DTCs", permanent));
    return rows;
}

}  // namespace vq
