/*
 * Turns a VehicleInfo into a JSON object with camelCase keys, so calibration_id goes out as
 * calibrationId.
 */
#include "session/vehicle_session.h"

namespace vq {

Json to_json(const VehicleInfo& info) {
    return {{"vin", info.vin},
            {"protocol", info.protocol},
            {"calibrationId", info.calibration_id},
            {"cvn", info.cvn},
            {"ecuName", info.ecu_name},
            {"fuelType", info.fuel_type},
            {"standard", info.standard}};
}

}  // namespace vq
