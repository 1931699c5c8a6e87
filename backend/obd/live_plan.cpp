#include "obd/live_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/log.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/live_requests.h"
#include "session/watchdog.h"

namespace vq {
namespace {

constexpr Millis RANGE_TIMEOUT{2600};
constexpr unsigned RANGE_STEP = 0x20;
constexpr unsigned LAST_RANGE = 0xE0;
constexpr unsigned LAST_PID = 0xFF;
constexpr std::size_t MASK_BYTES = 4;

using SupportMap = std::map<std::string, std::set<std::string>>;

// The codes a 32-bit mask marks, most significant bit first: bit j stands
// for PID range + j + 1.
std::vector<std::string> codes_of_mask(std::span<const std::uint8_t> mask, unsigned range) {
    std::vector<std::string> codes;
    for (unsigned j = 0; j < MASK_BYTES * 8; ++j) {
        const unsigned pid = range + j + 1;
        if (pid > LAST_PID) break;
        if (mask[j / 8] & (0x80u >> (j % 8))) codes.push_back(pid_code(pid));
    }
    return codes;
}

// Reads one range answer into `found`; true when some ECU reports the next
// range PID, so that the scan goes on.
bool take_range_answer(VehicleSession& session, const AdapterResponse& response, unsigned range,
                       SupportMap& found) {
    const std::string next_range = range < LAST_RANGE ? pid_code(range + RANGE_STEP) : "";
    bool more = false;
    const auto pid = std::uint8_t(range);
    for (const auto& answer : live_answers(session, response, pid)) {
        auto data = live_pid_data(session.application, answer.message, pid);
        if (!data) continue;
        // Any answer to the scan shows the vehicle is alive, headed or not.
        reset_response_watchdog(session);
        if (!answer.address) continue;
        auto& codes = found[*answer.address];
        if (data->size() < MASK_BYTES) continue;
        for (auto& code : codes_of_mask(data->first(MASK_BYTES), range)) {
            if (code == next_range) more = true;
            codes.insert(std::move(code));
        }
    }
    return more;
}

// How many ECUs will answer a range request: those that reported it (none
// is known for the first range).
std::size_t reporters(const SupportMap& found, const std::string& range_code) {
    return std::size_t(std::ranges::count_if(
        found, [&](const auto& ecu) { return ecu.second.contains(range_code); }));
}

// The range PIDs (0120, 0140 ...) are how the plan is found, not values:
// they never become rows or Live Graph choices.
bool is_range_code(const std::string& code) {
    const auto pid = pid_byte(code);
    return pid && *pid % RANGE_STEP == 0;
}

LivePlan plan_of(const SupportMap& found) {
    LivePlan plan;
    std::set<std::string> candidates;
    for (const auto& [address, codes] : found) {
        auto& planned = plan.ecus[address];
        for (const auto& code : codes)
            if (!is_range_code(code)) planned.push_back(code);
        candidates.insert(planned.begin(), planned.end());
    }
    plan.candidates.assign(candidates.begin(), candidates.end());
    return plan;
}

}  // namespace

Result<LivePlan> discover_live_plan(VehicleSession& session) {
    SupportMap found;
    for (unsigned range = 0; range <= LAST_RANGE; range += RANGE_STEP) {
        const std::string command = pid_code(range);
        auto response = request_counted(session, live_request(session.application, {command}),
                                        reporters(found, command), RANGE_TIMEOUT);
        if (!response) {
            if (range == 0) return std::unexpected(response.error());
            log::line("pid-discovery", "optional " + command + " failed; ending PID range scan: " +
                                           response.error().text);
            break;
        }
        if (!take_range_answer(session, *response, range, found)) break;
    }
    return plan_of(found);
}

}  // namespace vq
