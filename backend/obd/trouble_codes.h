#pragma once
// The emission-related trouble-code services: Mode 03 (confirmed, response
// byte 0x43), 07 (pending, 0x47), 0A (permanent, 0x4A), and the Mode 04
// clear. How codes are read out of an answer: trouble_code_reading.h.
//
// Failures are the exchange's. "NO DATA" is an empty result, not a failure
// (a CAN bridge that acknowledged the request without any frame answers it,
// see can_bridge.h).
//
// A clear succeeds when an ECU acknowledged it (44; on OBD on UDS the clear
// is 14 FF FF 33 and its acknowledgement 54). When none did (every ECU
// refused with 7F 04 .. or 7F 14 .., or nobody answered) it fails with
// "No ECU acknowledged the clear. Adapter answer: " + the adapter's text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "obd/trouble_code_reading.h"
#include "session/vehicle_session.h"

namespace vq {

// One read of `service` ("03", "07" or "0A"): the codes per ECU, and whether
// a fault line spoiled the answer (framing.h).
struct DtcAnswer {
    DtcMap codes;
    bool transient_fault = false;
};
[[nodiscard]] Result<DtcAnswer> read_dtc_answer(VehicleSession& session, std::string_view service,
                                                std::uint8_t response_byte);

// Every ECU's codes in one list, ascending, without duplicates.
[[nodiscard]] Result<std::vector<std::string>> read_dtc_list(VehicleSession& session,
                                                             std::string_view service,
                                                             std::uint8_t response_byte);

struct ClearOutcome {
    // The addresses of the ECUs that acknowledged and of those that refused,
    // ascending.
    std::vector<std::string> acknowledged;
    std::vector<std::string> refused;
    std::string message;
};

[[nodiscard]] Result<ClearOutcome> clear_dtcs(VehicleSession& session);

}  // namespace vq
