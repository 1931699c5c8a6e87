#pragma once
// The readiness of the emission monitors and the malfunction indicator from
// the four data bytes A, B, C, D of Mode 01 PID 01 (SAE J1979), and the
// ready-made display rows the diagnostics pane shows per ECU.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace vq {

// {dtcCount, ignitionType, mil, monitorDetails, readinessAchieved,
//  readinessPercent, readinessSupported}
Json evaluate_monitor_status(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

// Seven rows: MIL, stored-code count, readiness, monitor type, and the
// confirmed, pending and permanent code lists.
Json diagnostic_values(const Json& summary, const std::vector<std::string>& confirmed,
                       const std::vector<std::string>& pending,
                       const std::vector<std::string>& permanent);

}  // namespace vq
