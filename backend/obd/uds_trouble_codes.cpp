/*
 * Turns one ReadDTCInformation exchange into lists of trouble codes. A read addresses every ECU,
 * sends the request, logs refusals and files each parsed answer under its ECU's address; codes are
 * then picked from those records by kind. Confirmed and pending codes come from the same by-mask
 * request and differ only in the status bit tested, while permanent codes need a request of their
 * own.
 */
#include "obd/uds_trouble_codes.h"

#include <algorithm>

#include "adapter/j1979.h"
#include "adapter/uds_answer.h"
#include "base/log.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/live_data.h"

namespace vq {
namespace {

constexpr Millis READ_TIMEOUT{3000};

// Any service other than 07 and 0A, not just 03, counts as confirmed.
CodeKind kind_of_service(std::string_view service) {
    if (service == "07") return CodeKind::pending;
    if (service == "0A") return CodeKind::permanent;
    return CodeKind::confirmed;
}

std::uint8_t subfunction_of(CodeKind kind) {
    return kind == CodeKind::permanent ? j1979::UDS_DTCS_PERMANENT : j1979::UDS_DTCS_BY_MASK_RECORD;
}

bool is_of_kind(const DtcRecord& record, CodeKind kind) {
    switch (kind) {
        case CodeKind::confirmed:
            return record.status & j1979::UDS_DTC_STATUS_CONFIRMED;
        case CodeKind::pending:
            return record.status & j1979::UDS_DTC_STATUS_PENDING;
        // The sub-function already selected these records, so their status is not consulted.
        case CodeKind::permanent:
            break;
    }
    return true;
}

// An ECU that refuses a sub-function (not every ECU keeps permanent codes)
// says why; the read goes on without its codes.
void log_refusals(const AdapterResponse& response, ControlBytes control) {
    for (const auto& message : uds_messages(response, j1979::UDS_READ_DTC_INFORMATION, control)) {
        auto refusal = negative_response(message.bytes);
        // Response pending has the form of a negative response but only announces a later answer,
        // so it is not logged as a refusal.
        if (!refusal || is_response_pending(message.bytes)) continue;
        log::line("diagnostics", "ECU " + message.address + " refused ReadDTCInformation: " +
                                     negative_response_text(refusal->code));
    }
}

void sort_unique(std::vector<TroubleCode>& codes) {
    std::ranges::sort(codes);
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

}  // namespace

Result<DtcRecordAnswer> read_dtc_record_answer(VehicleSession& session, std::uint8_t subfunction) {
    address_every_ecu(session);
    auto response =
        request_late_answer(session.link, dtc_records_request(subfunction), READ_TIMEOUT);
    if (!response) return std::unexpected(response.error());
    DtcRecordAnswer answer;
    answer.transient_fault = response->transient_fault;
    const ControlBytes control = control_bytes_of(session.link);
    log_refusals(*response, control);
    // An answer that does not parse is skipped without failing the read. If an address answers
    // twice, emplace keeps its first list.
    for (const auto& message :
         uds_positive_answers(*response, j1979::UDS_READ_DTC_INFORMATION, control))
        if (auto list = read_dtc_records(message.bytes, subfunction))
            answer.lists.emplace(message.address, std::move(*list));
    return answer;
}

std::vector<TroubleCode> codes_of_kind(const DtcRecordList& list, CodeKind kind) {
    std::vector<TroubleCode> codes;
    for (const auto& record : list.records)
        if (is_of_kind(record, kind)) codes.push_back(record.code);
    sort_unique(codes);
    return codes;
}

Result<std::vector<TroubleCode>> read_uds_code_list(VehicleSession& session,
                                                    std::string_view service) {
    const CodeKind kind = kind_of_service(service);
    auto answer = read_dtc_record_answer(session, subfunction_of(kind));
    if (!answer) return std::unexpected(answer.error());
    std::vector<TroubleCode> codes;
    for (const auto& [address, list] : answer->lists) {
        auto of_kind = codes_of_kind(list, kind);
        codes.insert(codes.end(), of_kind.begin(), of_kind.end());
    }
    // Each ECU's codes are unique by now, but two ECUs can report the same one: A, C and B, C join
    // to A, C, B, C and end as A, B, C.
    sort_unique(codes);
    return codes;
}

}  // namespace vq
