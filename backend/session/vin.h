#pragma once
// Reading the VIN out of the answer to a VIN request.
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

#include "adapter/framing.h"
#include "session/obd_application.h"

namespace vq {

inline constexpr std::string_view UNKNOWN_VIN = "UNKNOWNVIN0000000";
// The VIN request of the vehicle's OBD application: Mode 09 InfoType 02, or
// ReadDataByIdentifier F802 on UDS.
std::vector<std::uint8_t> vin_request(ObdApplication application);

// The VIN of the answer to vin_request(application), from a whole answer only. CAN answers are
// joined per ECU first (ELM327 frames by their control bytes, the bridge's lines by the length
// their first line announces) and a message that lost a frame is ignored. The other buses' numbered
// messages (49 02 01 to 49 02 05) are joined per ECU in turn, and so are headerless lines; one out
// of turn makes the answer incomplete. A message must start with the marker (49 02 for the classic
// request, 62 F8 02 for the UDS one); the printable bytes after it are read: digits and letters
// other than I and O, upper-cased; the first 17 are the VIN. Fewer, as a damaged answer gives, make
// UNKNOWN_VIN rather than a VIN that looks right but is not.
std::string read_vin(const AdapterResponse& answer, ObdApplication application,
                     ControlBytes control);

}  // namespace vq
