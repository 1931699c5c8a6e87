#pragma once

namespace vq {

// How the vehicle's emission-related ECUs answered the connect's probes:
// classic OBD (SAE J1979) services, or OBD on UDS (SAE J1979-2 and -3).
enum class ObdApplication {
    classic,
    on_uds,
};

}  // namespace vq
