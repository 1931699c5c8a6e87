#pragma once
// OBD requests as obd/ writes them ("010C", "03"), sent through the link's
// vehicle dialogue (adapter/vehicle_dialogue.h), with the number of ECUs that
// will answer when it is known beforehand. What the adapter makes of that
// number (an ELM327 takes it as a digit after the request) is the dialogue's.
//
// Failures: those of the dialogue; a request that is not hex text is a bad
// request ("Invalid OBD request: <request>"), nothing is sent.
#include <cstddef>
#include <string_view>

#include "adapter/framing.h"
#include "base/result.h"
#include "session/vehicle_session.h"

namespace vq {

// Sends `request`, which `answers` ECUs will answer (0 when unknown).
[[nodiscard]] Result<AdapterResponse> request_counted(VehicleSession& session,
                                                      std::string_view request, std::size_t answers,
                                                      Millis timeout);

// The same without a known number of answers.
[[nodiscard]] Result<AdapterResponse> request_vehicle(AdapterLink& link, std::string_view request,
                                                      Millis timeout);

// A request whose answer may come late, after "response pending"
// (ObdRequest::may_answer_late).
[[nodiscard]] Result<AdapterResponse> request_late_answer(AdapterLink& link,
                                                          std::string_view request, Millis timeout);

}  // namespace vq
