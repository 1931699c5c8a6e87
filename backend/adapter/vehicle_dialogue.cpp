/*
 * Refuses a CAN bus at a bit rate other than the regulated one, and maps a link to its adapter's
 * dialogue.
 */
#include "adapter/vehicle_dialogue.h"

#include "adapter/can_bridge.h"
#include "adapter/elm327_dialogue.h"

namespace vq {

Status check_regulated_bitrate(const CanBus& bus) {
    if (bus.bitrate != iso15765::REGULATED_BITRATE)
        return fail(FailureKind::device,
                    "Unsupported regulated OBD CAN bitrate: " + std::to_string(bus.bitrate));
    return {};
}

const VehicleDialogue& dialogue_for(const AdapterLink& link) {
    // A kind other than pican2, a newly added one included, gets the ELM327 dialogue.
    return link.adapter == AdapterKind::pican2 ? can_bridge_dialogue() : elm327_dialogue();
}

}  // namespace vq
