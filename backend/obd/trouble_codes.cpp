/*
 * Reads and clears emission-related trouble codes over a VehicleSession. Both readers send their
 * service through ask_for_codes and differ in how they shape the response: a map per ECU with the
 * fault flag, or one flat list. The clear picks its request by the session's application, sorts
 * the frames into acknowledging and refusing ECUs, and makes a message or a device failure of
 * them. Every ECU is addressed before each request, since an earlier exchange may have aimed the
 * session at a single one.
 */
#include "obd/trouble_codes.h"

#include <algorithm>

#include "adapter/j1979.h"
#include "base/text.h"
#include "obd/answer_reading.h"
#include "obd/counted_request.h"
#include "obd/live_data.h"

namespace vq {
namespace {

constexpr Millis READ_TIMEOUT{3000};
constexpr Millis CLEAR_TIMEOUT{2800};
// ClearDiagnosticInformation of the emission group (FF FF 33).
constexpr std::string_view UDS_CLEAR_REQUEST = "14FFFF33";

Result<AdapterResponse> ask_for_codes(VehicleSession& session, std::string_view service) {
    address_every_ecu(session);
    return request_vehicle(session.link, service, READ_TIMEOUT);
}

// Who answered a clear, and how. A headerless acknowledgement counts without
// naming its ECU; an ECU that refused and then acknowledged counts as having
// acknowledged.
struct ClearAnswers {
    bool acknowledged_any = false;
    std::vector<std::string> acknowledged;
    std::vector<std::string> refused;
};

// For service 04, a payload starting 44 acknowledges and 7F 04 22 refuses. 7F 04 78 means the ECU
// is still busy, so it counts as neither. A refusal without a header has no address to report and
// is dropped.
ClearAnswers clear_answers(const AdapterResponse& response, std::uint8_t service) {
    ClearAnswers answers;
    for (const auto& frame : response.frames) {
        const auto& p = frame.payload;
        if (p.empty()) continue;
        if (p[0] == j1979::positive_response(service)) {
            answers.acknowledged_any = true;
            if (frame.header) answers.acknowledged.push_back(*frame.header);
        } else if (p[0] == j1979::NEGATIVE_RESPONSE && p.size() >= 3 && p[1] == service &&
                   p[2] != j1979::NRC_RESPONSE_PENDING && frame.header) {
            answers.refused.push_back(*frame.header);
        }
    }
    // std::unique removes neighbouring duplicates and the binary search below needs order, so both
    // lists are sorted first. An ECU that sent two frames is listed once.
    for (auto* list : {&answers.acknowledged, &answers.refused}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    std::erase_if(answers.refused, [&](const std::string& address) {
        return std::binary_search(answers.acknowledged.begin(), answers.acknowledged.end(),
                                  address);
    });
    return answers;
}

std::string ecu_list(const std::vector<std::string>& addresses) {
    return text::join(addresses, ", ");
}

}  // namespace

Result<DtcAnswer> read_dtc_answer(VehicleSession& session, std::string_view service,
                                  std::uint8_t response_byte) {
    auto response = ask_for_codes(session, service);
    if (!response) return std::unexpected(response.error());
    return DtcAnswer{dtcs_by_ecu(*response, response_byte, control_bytes_of(session.link)),
                     response->transient_fault};
}

Result<std::vector<std::string>> read_dtc_list(VehicleSession& session, std::string_view service,
                                               std::uint8_t response_byte) {
    auto response = ask_for_codes(session, service);
    if (!response) return std::unexpected(response.error());
    return dtc_list(*response, response_byte, control_bytes_of(session.link));
}

Result<ClearOutcome> clear_dtcs(VehicleSession& session) {
    address_every_ecu(session);
    // This flag picks both the request and the service byte looked for in the answers; the two
    // must agree, as 14 is acknowledged with 54 and 04 with 44.
    const bool uds = session.application == ObdApplication::on_uds;
    auto response = uds ? request_late_answer(session.link, UDS_CLEAR_REQUEST, CLEAR_TIMEOUT)
                        : request_vehicle(session.link, "04", CLEAR_TIMEOUT);
    if (!response) return std::unexpected(response.error());
    const std::string& raw = response->raw;
    ClearAnswers answers = clear_answers(
        *response, uds ? j1979::UDS_CLEAR_DIAGNOSTIC_INFORMATION : j1979::CLEAR_DTCS);
    // Tests the flag and not the list: a bare 44 is a success with no address.
    if (!answers.acknowledged_any)
        return fail(FailureKind::device, "No ECU acknowledged the clear. Adapter answer: " +
                                             (raw.empty() ? std::string("(nothing)") : raw));
    std::string message = "Emission-related DTCs cleared.";
    if (!answers.refused.empty())
        message = "Emission-related DTCs cleared by ECU " + ecu_list(answers.acknowledged) +
                  "; refused by ECU " + ecu_list(answers.refused) + ". Adapter answer: " + raw;
    // The lists are moved out here, so the message naming them has to be built before.
    return ClearOutcome{std::move(answers.acknowledged), std::move(answers.refused), message};
}

}  // namespace vq
