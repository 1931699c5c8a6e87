#pragma once
// The readiness of the emission monitors and the malfunction indicator from
// the four data bytes A, B, C, D of Mode 01 PID 01 (SAE J1979).
#include <cstdint>
#include <string_view>
#include <vector>

namespace vq {

struct MonitorReadiness {
    std::string_view label;    // "Misfire", "Catalyst", ...
    std::string_view section;  // "Continuous Monitors" or "Non-Continuous Monitors"
    std::string_view status;   // "Complete", "Not Complete" or "Unsupported"
    bool supported = false;
};

struct MonitorStatus {
    int dtc_count = 0;
    std::string_view ignition_type;  // "spark" or "compression"
    bool mil = false;
    std::vector<MonitorReadiness> monitors;
    int readiness_achieved = 0;
    int readiness_percent = 0;  // achieved of supported, rounded down; 0 when none is supported
    int readiness_supported = 0;
};

MonitorStatus evaluate_monitor_status(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                      std::uint8_t d);

}  // namespace vq
