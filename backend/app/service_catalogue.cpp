#include "app/service_catalogue.h"

#include <array>
#include <string_view>

namespace vq {
namespace {

struct Service {
    std::string_view id;
    std::string_view name;
    std::string_view description;
};

constexpr std::array<Service, 10> SERVICES{{
    {"01", "Current powertrain data",
     "Live PIDs, monitor status, fuel trim, RPM, speed, temperatures"},
    {"02", "Freeze frame data", "Snapshot captured when the stored DTC set"},
    {"03", "Stored diagnostic trouble codes", "Emission-related confirmed DTCs"},
    {"04", "Clear/reset emission data", "Command for DTC and monitor reset"},
    {"05", "Oxygen sensor monitoring", "Legacy non-CAN oxygen sensor monitor values"},
    {"06", "On-board monitoring tests", "Non-continuous monitor test results"},
    {"07", "Pending diagnostic trouble codes", "DTCs detected during current or last drive cycle"},
    {"08", "Control operation", "Bi-directional request surface"},
    {"09", "Vehicle information", "VIN, calibration IDs, CVN, ECU name"},
    {"0A", "Permanent diagnostic trouble codes", "Permanent emission-related DTCs"},
}};

}  // namespace

Json service_catalogue() {
    Json services = Json::array();
    for (const auto& service : SERVICES)
        services.push_back(
            {{"description", service.description}, {"id", service.id}, {"name", service.name}});
    return services;
}

}  // namespace vq
