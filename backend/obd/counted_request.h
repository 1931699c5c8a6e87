#pragma once
// OBD requests whose number of answering ECUs is known beforehand. On an
// ELM327 the number rides along as one hex digit after the request
// ("010C1"), and the adapter returns as soon as that many answers are in
// instead of listening for late ones until its time-out, which otherwise
// costs tens of milliseconds on every request.
//
// Whether the digit is sent follows the session's ResponseCountHints. An
// adapter that answers "?" to the digit gets plain requests for the rest of
// the session, and the refused request goes out again at once without it,
// so finding out costs no value. Answers beyond the announced number (an
// adapter that counts otherwise, an ECU nobody expected) stay in the
// response like any other.
//
// Failures: those of the exchange (adapter/exchange.h).
#include <cstddef>
#include <string_view>

#include "adapter/framing.h"
#include "base/result.h"
#include "session/vehicle_session.h"

namespace vq {

// Sends the OBD request `request` ("010C"), which `answers` ECUs will answer
// (0 when unknown: the request goes out plain).
[[nodiscard]] Result<AdapterResponse> request_counted(VehicleSession& session,
                                                      std::string_view request, std::size_t answers,
                                                      Millis timeout);

}  // namespace vq
