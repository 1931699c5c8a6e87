#pragma once
// The named cars the simulator can be plugged into.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/vehicle.h"

namespace vq::sim {

std::vector<std::string> scenario_names();
std::optional<ScenarioDefinition> find_scenario(std::string_view name);

}  // namespace vq::sim
