/*
 * Builds live-data requests and reads their answers, choosing service 01 or UDS from the
 * ObdApplication passed in. A caller turns codes into one request, has the raw response joined
 * into one entry per ECU message, then takes one PID's data or splits a batch. All these steps
 * must be given the same application, because request text and answer layout differ between the
 * two.
 */
#include "obd/live_requests.h"

#include "adapter/j1979.h"
#include "adapter/uds_answer.h"
#include "obd/uds_data.h"

namespace vq {

std::string live_request(ObdApplication application, const std::vector<std::string>& codes) {
    if (application == ObdApplication::on_uds) return did_request_for_pids(codes);
    std::string request = "01";
    // Keeps the two digits after the mode, so 010C and 010D become "010C0D". A code shorter than
    // two characters makes substr throw.
    for (const auto& code : codes) request += code.substr(2, 2);
    return request;
}

std::size_t most_pids_per_request(ObdApplication application) {
    return application == ObdApplication::on_uds ? MAX_DIDS_PER_REQUEST : MAX_PIDS_PER_REQUEST;
}

namespace {

// Each ECU's message of an answer to a request whose PIDs are `pids`.
std::vector<Mode01Answer> answers_of(const AdapterLink& link, ObdApplication application,
                                     const AdapterResponse& response,
                                     std::span<const std::uint8_t> pids) {
    const ControlBytes control = control_bytes_of(link);
    if (application != ObdApplication::on_uds) return mode01_answers(response, pids, control);
    std::vector<Mode01Answer> answers;
    for (auto& message : uds_messages(response, j1979::UDS_READ_DATA_BY_IDENTIFIER, control))
        answers.push_back({std::move(message.address), std::move(message.bytes)});
    return answers;
}

}  // namespace

std::vector<Mode01Answer> live_answers(const VehicleSession& session,
                                       const AdapterResponse& response, std::uint8_t pid) {
    // The one-element span views the local parameter, so it must not be kept beyond this call.
    return answers_of(session.link, session.application, response, std::span(&pid, 1));
}

std::vector<Mode01Answer> live_answers(const AdapterLink& link, ObdApplication application,
                                       const AdapterResponse& response, std::uint8_t pid) {
    return answers_of(link, application, response, std::span(&pid, 1));
}

std::vector<Mode01Answer> live_answers(const VehicleSession& session,
                                       const AdapterResponse& response,
                                       std::span<const std::uint8_t> pids) {
    return answers_of(session.link, session.application, response, pids);
}

// The returned span owns nothing; the bytes it views must outlive its use.
std::optional<std::span<const std::uint8_t>> live_pid_data(ObdApplication application,
                                                           const std::vector<std::uint8_t>& message,
                                                           std::uint8_t pid) {
    if (application == ObdApplication::on_uds) return did_data(message, pid);
    return pid_data(message, pid);
}

std::vector<BatchedData> split_live_answer(ObdApplication application,
                                           std::span<const std::uint8_t> message,
                                           std::span<const BatchedPid> asked) {
    if (application == ObdApplication::on_uds) return split_did_answer(message, asked);
    return split_batched_answer(message, asked);
}

}  // namespace vq
