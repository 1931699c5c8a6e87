/*
 * Builds a freeze frame for each ECU that keeps an OBD snapshot. One request to every ECU asks
 * which code the snapshot belongs to; each ECU that names one is then asked for it on its own
 * identifier, unless the session already holds a frame for that code. Snapshot values come without
 * lengths, so read_record alternates between parsing and asking the ECU how long the next unknown
 * value is. A failed exchange with one ECU is logged and costs that ECU's frame, not the others'.
 */
#include "obd/uds_freeze_frames.h"

#include <algorithm>
#include <optional>

#include "adapter/j1979.h"
#include "adapter/uds_answer.h"
#include "adapter/vehicle_dialogue.h"
#include "base/log.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/dtc_snapshots.h"
#include "obd/live_data.h"
#include "obd/pid_rows.h"
#include "obd/uds_data.h"

namespace vq {
namespace {

constexpr Millis SNAPSHOT_TIMEOUT{2200};
constexpr Millis LENGTH_TIMEOUT{1000};

using Lengths = std::map<std::uint8_t, std::size_t>;

void log_failure(const std::string& request, const std::string& why) {
    log::line("diagnostics", "freeze frame request " + request + " failed: " + why);
}

// What `address` sent in answer to `service`: its first message that is no
// "response pending", or that it refused (both logged when missing).
struct EcuReply {
    std::optional<MessageBytes> message;
    bool refused = false;
};

EcuReply answer_of(const VehicleSession& session, const AdapterResponse& response,
                   std::uint8_t service, const std::string& address, const std::string& request) {
    for (auto& message : uds_messages(response, service, control_bytes_of(session.link))) {
        // The response may hold messages of several ECUs, and a busy ECU sends its real answer
        // later, so neither kind ends the search.
        if (message.address != address || is_response_pending(message.bytes)) continue;
        if (auto refusal = negative_response(message.bytes)) {
            log_failure(request,
                        "ECU " + address + " refused it: " + negative_response_text(refusal->code));
            return {std::nullopt, true};
        }
        return {std::move(message.bytes), false};
    }
    log_failure(request, "ECU " + address + " gave no answer");
    return {};
}

// The lengths the live reads learned from the ECU's single answers.
Lengths learned_lengths(const VehicleSession& session, const std::string& address) {
    Lengths lengths;
    const auto entry = session.live_cache.find(address);
    if (entry == session.live_cache.end()) return lengths;
    // Codes without a PID byte are skipped. An ECU that was never read live leaves the map empty,
    // and its lengths are then asked for one by one.
    for (const auto& [code, length] : entry->second.data_lengths)
        if (auto pid = pid_byte(code)) lengths[*pid] = length;
    return lengths;
}

// How many data bytes the (aimed-at) ECU gives for F4<pid> alone; nothing
// when it refuses to, a failure when the request failed or went unanswered.
Result<std::optional<std::size_t>> data_length(VehicleSession& session, const std::string& address,
                                               std::uint8_t pid) {
    const std::string request = did_request_for_pids({pid_code(pid)});
    auto response = request_counted(session, request, 1, LENGTH_TIMEOUT);
    if (!response) {
        log_failure(request, response.error().text);
        return std::unexpected(response.error());
    }
    constexpr std::uint8_t service = j1979::UDS_READ_DATA_BY_IDENTIFIER;
    auto reply = answer_of(session, *response, service, address, request);
    // Refusal and silence have different results: after a refusal the values read so far still
    // make a frame, while silence fails the whole snapshot, which is then not stored and is asked
    // for again at the next read.
    if (reply.refused) return std::nullopt;
    if (!reply.message)
        return fail(FailureKind::no_answer, "ECU " + address + " gave no answer to " + request);
    auto data = did_data(*reply.message, pid);
    if (!data) return std::nullopt;
    return data->size();
}

// The snapshot's record read as far as the lengths reach, asking the ECU
// for each one not known yet; a failure when one of those requests failed.
Result<std::optional<SnapshotRecord>> read_record(VehicleSession& session,
                                                  const std::string& address,
                                                  const MessageBytes& message) {
    Lengths lengths = learned_lengths(session, address);
    // Each round returns or adds the length that stopped the parse. If 0C is unknown, 22F40C is
    // sent, the answer 62 F4 0C 1A F8 gives 2, and the record is parsed again from its start.
    for (;;) {
        auto record = read_snapshot_record(message, lengths);
        if (!record || !record->needs_length) return record;
        auto length = data_length(session, address, *record->needs_length);
        if (!length) return std::unexpected(length.error());
        // Values beyond one the ECU will not give alone cannot be told apart.
        if (!*length) return record;
        lengths[*record->needs_length] = **length;
    }
}

// `address`'s snapshot of `code`, asked on the ECU's own identifier.
std::optional<FreezeFrame> read_snapshot(VehicleSession& session, const CatalogSnapshot& catalog,
                                         const std::string& address, const TroubleCode& code) {
    const auto request = snapshot_record_request(code);
    const auto target = physical_id_for(address);
    if (!request || !target) return std::nullopt;
    // The length requests in read_record rely on this aim and do not set it themselves. It also
    // stays in place afterwards, so a request meant for every ECU has to address them again.
    if (auto aimed = dialogue_for(session.link).aim(session.link, *target); !aimed) {
        log_failure(*request, aimed.error().text);
        return std::nullopt;
    }
    auto response = request_late_answer(session.link, *request, SNAPSHOT_TIMEOUT);
    if (!response) {
        log_failure(*request, response.error().text);
        return std::nullopt;
    }
    auto message =
        answer_of(session, *response, j1979::UDS_READ_DTC_INFORMATION, address, *request).message;
    if (!message) return std::nullopt;
    // Parsing without lengths is enough to learn the code. Checking it first keeps another code's
    // values out of this frame and saves the length requests.
    if (auto head = read_snapshot_record(*message, {}); !head || head->code != code) {
        log_failure(*request, "ECU " + address + " answered with another snapshot");
        return std::nullopt;
    }
    auto read = read_record(session, address, *message);
    if (!read || !*read) return std::nullopt;
    const SnapshotRecord& record = **read;
    // A record read in part is still used: the values before the gap are decoded below.
    if (record.truncated || record.needs_length)
        log::line("diagnostics", "freeze frame of ECU " + address + " read in part");
    FreezeFrame frame{code.code, code.failure_type, {}};
    // A value that decode_pid gives no row for is left out without failing the frame.
    for (const auto& value : record.values)
        if (auto row = decode_pid(catalog, pid_code(value.pid), value.data, response->raw,
                                  lines_of_ecu(*response, address)))
            frame.values.push_back(std::move(*row));
    // Sorting by id makes the rows independent of the order in which the ECU sent its values.
    std::ranges::sort(frame.values, {}, &PidRow::id);
    return frame;
}

// The code of the OBD snapshot (record 00) among those a 59 03 answer names.
std::optional<TroubleCode> obd_snapshot_code(const MessageBytes& message) {
    auto named = read_snapshot_identification(message);
    if (!named) return std::nullopt;
    for (auto& snapshot : *named)
        if (snapshot.record == j1979::UDS_OBD_SNAPSHOT_RECORD) return std::move(snapshot.code);
    return std::nullopt;
}

// Code and failure type must both match; the same code with another failure type is a different
// snapshot and is read anew.
bool holds(const VehicleSession& session, const std::string& address, const TroubleCode& code) {
    const auto kept = session.freeze_frames.find(address);
    return kept != session.freeze_frames.end() && kept->second.dtc == code.code &&
           kept->second.failure_type == code.failure_type;
}

}  // namespace

std::map<std::string, FreezeFrame> read_uds_freeze_frames(VehicleSession& session,
                                                          const CatalogSnapshot& catalog) {
    address_every_ecu(session);
    const std::string request = snapshot_identification_request();
    auto named = request_late_answer(session.link, request, SNAPSHOT_TIMEOUT);
    // Returning here leaves the session's stored frames untouched, so one failed request does not
    // cost them.
    if (!named) {
        log_failure(request, named.error().text);
        return {};
    }
    std::map<std::string, FreezeFrame> frames;
    // All the answers are already in `named`, so aiming at single ECUs inside the loop cannot lose
    // any of them.
    for (const auto& answer : uds_positive_answers(*named, j1979::UDS_READ_DTC_INFORMATION,
                                                   control_bytes_of(session.link))) {
        auto code = obd_snapshot_code(answer.bytes);
        if (!code) continue;  // this ECU keeps no frame
        if (holds(session, answer.address, *code))
            frames[answer.address] = session.freeze_frames.at(answer.address);
        else if (auto frame = read_snapshot(session, catalog, answer.address, *code))
            frames[answer.address] = std::move(*frame);
    }
    // Replaces the stored frames as a whole, after the loop has looked up the old ones. An ECU
    // that names no snapshot any more loses its frame, and one whose read failed is missing too,
    // so the next call asks it again.
    session.freeze_frames = frames;
    return frames;
}

}  // namespace vq
