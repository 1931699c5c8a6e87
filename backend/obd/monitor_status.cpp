/*
 * Turns the four status bytes into a readiness table and its totals. B supplies the ignition type
 * and the continuous monitors; the ignition type then selects which table gives meaning to the
 * bits of C and D. Each monitor passes through Readiness::add, which keeps the rows and both
 * counters in step, and summary_of derives the percentage last.
 */
#include "obd/monitor_status.h"

#include <array>
#include <span>
#include <string_view>

namespace vq {
namespace {

// A holds both the lamp and the count: 0x81 means MIL on and one code.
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
    std::vector<MonitorReadiness> rows;
    int supported = 0;
    int achieved = 0;

    // An unsupported monitor still gets a row but enters neither counter, whatever `complete`
    // says, so achieved never exceeds supported.
    void add(std::string_view label, std::string_view section, bool is_supported, bool complete) {
        std::string_view status = !is_supported ? "Unsupported"
                                  : complete    ? "Complete"
                                                : "Not Complete";
        rows.push_back({label, section, status, is_supported});
        if (is_supported) {
            ++supported;
            if (complete) ++achieved;
        }
    }
};

MonitorStatus summary_of(int dtc_count, std::string_view ignition, bool mil, Readiness readiness) {
    // Multiplying before dividing keeps the integer percentage: 6 of 7 gives 600 / 7 = 85, whereas
    // 6 / 7 first would give 0.
    const int percent = readiness.supported ? readiness.achieved * 100 / readiness.supported : 0;
    // The initialisers are positional: achieved, percent and supported are all int, so a swap
    // would still compile.
    return {dtc_count, ignition,           mil, std::move(readiness.rows), readiness.achieved,
            percent,   readiness.supported};
}

}  // namespace

MonitorStatus evaluate_monitor_status(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                      std::uint8_t d) {
    const bool compression = b & COMPRESSION_IGNITION_BIT;
    Readiness readiness;
    for (const auto& monitor : CONTINUOUS_MONITORS)
        readiness.add(monitor.label, CONTINUOUS, bit_set(b, monitor.supported_bit),
                      !bit_set(b, monitor.incomplete_bit));
    // The tables differ in length and so in type; the conditional needs both converted to a span.
    const std::span<const NonContinuousMonitor> monitors =
        compression ? std::span<const NonContinuousMonitor>(COMPRESSION_MONITORS)
                    : std::span<const NonContinuousMonitor>(SPARK_MONITORS);
    // With C = 65 and D = 04, bit 2 is a supported, incomplete monitor under spark, but is never
    // looked at under compression.
    for (const auto& monitor : monitors)
        readiness.add(monitor.label, NON_CONTINUOUS, bit_set(c, monitor.bit),
                      !bit_set(d, monitor.bit));
    return summary_of(a & DTC_COUNT_MASK, compression ? "compression" : "spark", a & MIL_BIT,
                      std::move(readiness));
}

}  // namespace vq
