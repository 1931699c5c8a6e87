#pragma once
// How the live data asks for PIDs and finds them in the answers, for either
// OBD application: service 01 on a classic car ("010C", answers 41 0C ...),
// ReadDataByIdentifier on OBD on UDS ("22F40C", answers 62 F4 0C ...). The
// PID codes ("010C") stay the same for both, and so does every value's
// decoding: F40C carries the bytes of 010C.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapter/framing.h"
#include "obd/answer_reading.h"
#include "obd/batched_answer.h"
#include "session/obd_application.h"
#include "session/vehicle_session.h"

namespace vq {

// The request text for the PIDs of `codes`, all in one request.
std::string live_request(ObdApplication application, const std::vector<std::string>& codes);

// Up to six PIDs per service 01 request, up to three identifiers per UDS one.
std::size_t most_pids_per_request(ObdApplication application);

// Each ECU's messages of an answer to a request whose first PID is `pid`,
// joined from their frames (mode01_answers, or the UDS messages of CAN ECUs).
std::vector<Mode01Answer> live_answers(const VehicleSession& session,
                                       const AdapterResponse& response, std::uint8_t pid);
std::vector<Mode01Answer> live_answers(const AdapterLink& link, ObdApplication application,
                                       const AdapterResponse& response, std::uint8_t pid);
// The same for a request of several PIDs, `pids` as asked.
std::vector<Mode01Answer> live_answers(const VehicleSession& session,
                                       const AdapterResponse& response,
                                       std::span<const std::uint8_t> pids);

// The data of an answer to the one PID `pid` (pid_data, did_data).
std::optional<std::span<const std::uint8_t>> live_pid_data(ObdApplication application,
                                                           const std::vector<std::uint8_t>& message,
                                                           std::uint8_t pid);

// The PIDs of an answer to several (split_batched_answer, split_did_answer).
std::vector<BatchedData> split_live_answer(ObdApplication application,
                                           std::span<const std::uint8_t> message,
                                           std::span<const BatchedPid> asked);

}  // namespace vq
