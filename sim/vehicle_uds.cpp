// OBD on UDS (SAE J1979-2 over ISO 14229): ReadDataByIdentifier for the OBD
// data identifiers, ReadDTCInformation for emission-related codes with their
// failure-type byte and for the freeze frame (a DTC snapshot),
// ClearDiagnosticInformation for the emissions group.
#include <algorithm>

#include "sim/service_codes.h"
#include "sim/vehicle.h"

namespace vq::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Data identifiers.
constexpr std::uint16_t DID_PID_BASE = 0xF400;  // F4xx = service 01 PID xx
constexpr std::uint16_t DID_VIN = 0xF802;
constexpr std::uint16_t DID_ECU_NAME = 0xF80A;
constexpr std::uint16_t DID_PROTOCOL_ID = 0xF810;
// Three identifiers and the service byte fill one single frame.
constexpr std::size_t MAX_DIDS_PER_REQUEST = 3;
// The OBD protocol identification F810 answers: OBD on UDS.
constexpr std::uint8_t PROTOCOL_OBD_ON_UDS = 0x01;

// ReadDTCInformation report types and their parameters.
constexpr std::uint8_t REPORT_SNAPSHOT_IDENTIFICATION = 0x03;
constexpr std::uint8_t REPORT_SNAPSHOT_BY_DTC = 0x04;
constexpr std::uint8_t REPORT_WWH_OBD_BY_MASK = 0x42;
constexpr std::uint8_t REPORT_WWH_OBD_PERMANENT = 0x55;
constexpr std::uint8_t GROUP_EMISSIONS = 0x33;
// Three code bytes: the two SAE J2012 bytes and the failure-type byte.
constexpr std::uint8_t DTC_FORMAT_J2012_04 = 0x04;

// DTC status bits.
constexpr std::uint8_t STATUS_PENDING = 0x04;
constexpr std::uint8_t STATUS_CONFIRMED = 0x08;
constexpr std::uint8_t STATUS_NOT_COMPLETED_SINCE_CLEAR = 0x10;
constexpr std::uint8_t STATUS_FAILED_SINCE_CLEAR = 0x20;
constexpr std::uint8_t STATUS_WARNING_INDICATOR = 0x80;
// Evaluates to 0xBC and goes out in the header of both code reports. It has to cover each bit
// dtc_status can set, so a new status bit belongs here too.
constexpr std::uint8_t STATUS_AVAILABILITY = STATUS_PENDING | STATUS_CONFIRMED |
                                             STATUS_NOT_COMPLETED_SINCE_CLEAR |
                                             STATUS_FAILED_SINCE_CLEAR | STATUS_WARNING_INDICATOR;
// DTC severity bits.
constexpr std::uint8_t SEVERITY_MAINTENANCE_ONLY = 0x20;
constexpr std::uint8_t SEVERITY_CHECK_AT_NEXT_HALT = 0x40;
constexpr std::uint8_t SEVERITY_AVAILABILITY =
    SEVERITY_MAINTENANCE_ONLY | SEVERITY_CHECK_AT_NEXT_HALT;

// ClearDiagnosticInformation groups: emission-related codes, all codes.
constexpr std::uint32_t GROUP_OF_DTC_EMISSIONS = 0xFFFF33;
constexpr std::uint32_t GROUP_OF_DTC_ALL = 0xFFFFFF;

// A positive answer starts with the request's service byte raised by a fixed offset: 0x22 answers
// as 0x62, 0x19 as 0x59.
constexpr std::uint8_t positive(std::uint8_t sid) {
    return std::uint8_t(sid + POSITIVE);
}

bool contains(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// Expects a non-empty message. Once the two explicit services are ruled out, whatever is left is
// handled as ReadDTCInformation, so the caller must route only these three services here for an
// ECU that speaks UDS.
std::optional<EcuAnswer> SimulatedCar::uds_answer(MonoTime now, Ecu& ecu, Addressing addressing,
                                                  std::span<const std::uint8_t> message) {
    const std::uint8_t sid = message[0];
    auto reply = [&](Bytes bytes) -> std::optional<EcuAnswer> {
        // Three bytes alone do not make a refusal, the first must also be the negative-response
        // byte. On functional addressing the refusal code then decides: 7F 22 31 is dropped, while
        // 7F 22 13 is still sent.
        const bool refused = bytes.size() == 3 && bytes[0] == NEGATIVE_RESPONSE;
        if (refused && addressing == Addressing::functional && suppressed_when_functional(bytes[2]))
            return std::nullopt;
        return EcuAnswer{0, {std::move(bytes)}, std::nullopt};
    };
    if (!ecu.definition.uds) return reply(negative(sid, NRC_SERVICE_NOT_SUPPORTED));
    if (sid == SID_READ_DATA_BY_ID) return reply(read_data(now, ecu, message));
    if (sid == SID_CLEAR_DIAGNOSTIC_INFORMATION)
        return reply(clear_diagnostic_information(now, ecu, message));

    auto answer = reply(read_dtc_information(ecu, message));
    // The order of the tests matters: a request of just 19 has no message[1], but it was already
    // answered with a refusal, so the check on the first answer byte stops before reading it.
    const bool code_report =
        answer && answer->messages[0][0] != NEGATIVE_RESPONSE &&
        (message[1] == REPORT_WWH_OBD_BY_MASK || message[1] == REPORT_WWH_OBD_PERMANENT);
    if (code_report && ecu.definition.dtc_report_delay) {
        // Searching the code memory takes the ECU a while: it says so first.
        answer->messages.insert(answer->messages.begin(), negative(sid, NRC_RESPONSE_PENDING));
        // The delay applies to the last message, the real report, which the insertion above has
        // moved behind the "response pending" one. Snapshots and refusals skip this branch and go
        // out at once.
        answer->last_after = ecu.definition.dtc_report_delay;
    }
    return answer;
}

std::vector<std::uint8_t> SimulatedCar::read_data(MonoTime now, const Ecu& ecu,
                                                  std::span<const std::uint8_t> request) const {
    const auto ids = request.subspan(1);
    // Identifiers are two bytes each, so 22 F4 1C F4 51 F4 01 leaves six bytes and passes, while
    // an odd count or a fourth identifier fails before any value is looked up.
    if (ids.empty() || ids.size() % 2 != 0 || ids.size() / 2 > MAX_DIDS_PER_REQUEST)
        return negative(SID_READ_DATA_BY_ID, NRC_INCORRECT_LENGTH);
    // Identifiers the ECU does not know are left out; none known is a refusal.
    Bytes out{positive(SID_READ_DATA_BY_ID)};
    for (std::size_t i = 0; i < ids.size(); i += 2) {
        const auto value = did_value(now, ecu, std::uint16_t(ids[i] << 8 | ids[i + 1]));
        if (!value) continue;
        out.insert(out.end(), {ids[i], ids[i + 1]});
        out.insert(out.end(), value->begin(), value->end());
    }
    // Only the service byte is in the buffer, so no requested identifier produced a value.
    if (out.size() == 1) return negative(SID_READ_DATA_BY_ID, NRC_OUT_OF_RANGE);
    return out;
}

// Returns nullopt for an identifier this ECU lacks, which read_data takes as "leave it out". A VIN
// the ECU is not set to answer is therefore indistinguishable from an unknown identifier.
std::optional<std::vector<std::uint8_t>> SimulatedCar::did_value(MonoTime now, const Ecu& ecu,
                                                                 std::uint16_t did) const {
    switch (did) {
        case DID_PROTOCOL_ID:
            return Bytes{PROTOCOL_OBD_ON_UDS};
        case DID_VIN:
            if (!ecu.definition.answers_vin) return std::nullopt;
            return Bytes(vin_.begin(), vin_.end());
        case DID_ECU_NAME:
            return ecu_name_bytes(ecu);
    }
    // The high byte selects the range and the low byte is the PID: 0xF41C becomes PID 0x1C. The
    // named identifiers above start with 0xF8, so they cannot collide with it.
    if ((did & 0xFF00) == DID_PID_BASE) return pid_value(now, ecu, std::uint8_t(did & 0xFF));
    return std::nullopt;
}

std::vector<std::uint16_t> SimulatedCar::reported_dids(const Ecu& ecu) const {
    std::vector<std::uint16_t> dids;
    // Steps through the PID ranges 0x00, 0x20 up to 0xE0 and lists a range's own identifier only
    // when its support bitmap is non-zero.
    for (int range = 0; range < 0x100; range += 0x20)
        if (supported_bitmap(ecu.definition.pids, std::uint8_t(range)))
            dids.push_back(std::uint16_t(DID_PID_BASE + range));
    for (const std::uint8_t pid : ecu.definition.pids) dids.push_back(DID_PID_BASE + pid);
    if (ecu.definition.answers_vin) dids.push_back(DID_VIN);
    dids.insert(dids.end(), {DID_ECU_NAME, DID_PROTOCOL_ID});
    // The range identifiers were added ahead of the single PIDs, so F420 may precede F40C until
    // this sort. Duplicates are not removed.
    std::sort(dids.begin(), dids.end());
    return dids;
}

// Builds the status from the ECU's code lists on each call. A confirmed code on an ECU with the
// MIL gives 0x08 | 0x20 | 0x80 = 0xA8, a pending one 0x04 | 0x20 = 0x24, and a code in both lists
// gets the union, 0xAC.
std::uint8_t SimulatedCar::dtc_status(const Ecu& ecu, std::uint16_t code) const {
    std::uint8_t status = 0;
    if (contains(ecu.confirmed, code)) {
        status |= STATUS_CONFIRMED | STATUS_FAILED_SINCE_CLEAR;
        if (ecu.definition.mil) status |= STATUS_WARNING_INDICATOR;
    }
    if (contains(ecu.pending, code)) status |= STATUS_PENDING | STATUS_FAILED_SINCE_CLEAR;
    // A permanent code whose monitor has not run again since a clear.
    if (status == 0 && ecu.cleared_at) status = STATUS_NOT_COMPLETED_SINCE_CLEAR;
    return status;
}

std::vector<std::uint8_t> SimulatedCar::read_dtc_information(
    const Ecu& ecu, std::span<const std::uint8_t> request) const {
    const std::uint8_t sid = SID_READ_DTC_INFORMATION;
    if (request.size() < 2) return negative(sid, NRC_INCORRECT_LENGTH);
    const std::uint8_t report = request[1];
    if (report == REPORT_SNAPSHOT_IDENTIFICATION || report == REPORT_SNAPSHOT_BY_DTC)
        return read_dtc_snapshot(ecu, request);
    // The report type is judged before length and group, so 19 02 FF is refused for its
    // sub-function and not for its length.
    if (report != REPORT_WWH_OBD_BY_MASK && report != REPORT_WWH_OBD_PERMANENT)
        return negative(sid, NRC_SUB_FUNCTION_NOT_SUPPORTED);
    const bool by_mask = report == REPORT_WWH_OBD_BY_MASK;
    // By mask the request is 19 42, group, status mask, severity mask; the permanent report takes
    // only 19 55 and the group. This check must precede the reads of request[2] to request[4].
    if (request.size() != (by_mask ? 5u : 3u)) return negative(sid, NRC_INCORRECT_LENGTH);
    if (request[2] != GROUP_EMISSIONS) return negative(sid, NRC_OUT_OF_RANGE);

    auto failure_type = [&](std::uint16_t code) -> std::uint8_t {
        const auto found = ecu.failure_types.find(code);
        return found == ecu.failure_types.end() ? 0x00 : found->second;
    };
    // Adds four bytes per code: P0133 with failure type 26 and status A8 becomes 01 33 26 A8. A
    // code without a recorded failure type gets 00.
    auto append_code = [&](Bytes& out, std::uint16_t code) {
        out.insert(out.end(), {std::uint8_t(code >> 8), std::uint8_t(code & 0xFF),
                               failure_type(code), dtc_status(ecu, code)});
    };
    if (!by_mask) {
        Bytes out{positive(sid), report, GROUP_EMISSIONS, STATUS_AVAILABILITY, DTC_FORMAT_J2012_04};
        for (const auto code : ecu.permanent) append_code(out, code);
        return out;
    }
    const std::uint8_t status_mask = request[3];
    const std::uint8_t severity_mask = request[4];
    Bytes out{positive(sid),         report,
              GROUP_EMISSIONS,       STATUS_AVAILABILITY,
              SEVERITY_AVAILABILITY, DTC_FORMAT_J2012_04};
    std::vector<std::uint16_t> known;
    // A code may sit in several lists, such as P0420 both confirmed and permanent, but must be
    // reported once. The first sighting fixes its place: confirmed, then pending, then permanent.
    for (const auto& list : {ecu.confirmed, ecu.pending, ecu.permanent})
        for (const auto code : list)
            if (!contains(known, code)) known.push_back(code);
    for (const auto code : known) {
        const std::uint8_t status = dtc_status(ecu, code);
        const bool warns = (status & STATUS_WARNING_INDICATOR) != 0;
        const std::uint8_t severity =
            warns ? SEVERITY_CHECK_AT_NEXT_HALT : SEVERITY_MAINTENANCE_ONLY;
        // A code must match both masks. With status mask 0C and severity mask FF, a pending code
        // of status 24 passes through bit 04. With 08 and 20, a confirmed code of severity 40
        // fails on severity and that pending code on status, leaving a positive answer with only
        // the header.
        if ((status & status_mask) == 0 || (severity & severity_mask) == 0) continue;
        out.push_back(severity);
        append_code(out, code);
    }
    return out;
}

// Reads request[1] unchecked and relies on read_dtc_information having verified at least two
// bytes.
std::vector<std::uint8_t> SimulatedCar::read_dtc_snapshot(
    const Ecu& ecu, std::span<const std::uint8_t> request) const {
    const std::uint8_t sid = SID_READ_DTC_INFORMATION;
    // 19 03 alone; 19 04, the DTC's three bytes and the record number.
    if (request[1] == REPORT_SNAPSHOT_IDENTIFICATION) {
        if (request.size() != 2) return negative(sid, NRC_INCORRECT_LENGTH);
        return snapshot_identification(ecu.freeze_frame);
    }
    if (request.size() != 6) return negative(sid, NRC_INCORRECT_LENGTH);
    const std::uint8_t status =
        ecu.freeze_frame ? dtc_status(ecu, ecu.freeze_frame->dtc) : std::uint8_t(0);
    // Skipping two bytes leaves the code, failure type and record number, as in 01 33 26 00. No
    // match, or no stored frame, ends as out of range.
    auto record = snapshot_record(ecu.freeze_frame, status, request.subspan(2));
    if (!record) return negative(sid, NRC_OUT_OF_RANGE);
    // Moves the bytes out explicitly, because returning the dereferenced optional would copy them.
    return std::move(*record);
}

std::vector<std::uint8_t> SimulatedCar::clear_diagnostic_information(
    MonoTime now, Ecu& ecu, std::span<const std::uint8_t> request) {
    const std::uint8_t sid = SID_CLEAR_DIAGNOSTIC_INFORMATION;
    if (request.size() != 4) return negative(sid, NRC_INCORRECT_LENGTH);
    // Joins the three group bytes, high byte first: FF FF 33 becomes 0xFFFF33.
    const std::uint32_t group = std::uint32_t(request[1]) << 16 | request[2] << 8 | request[3];
    if (group != GROUP_OF_DTC_EMISSIONS && group != GROUP_OF_DTC_ALL)
        return negative(sid, NRC_OUT_OF_RANGE);
    // Checked after length and group, so a malformed request keeps its own refusal code, and
    // before clear_codes, so a refused clear changes nothing.
    if (behaviour_.refuse_clear) return negative(sid, NRC_CONDITIONS_NOT_CORRECT);
    clear_codes(now, ecu);
    return {positive(sid)};
}

}  // namespace vq::sim
