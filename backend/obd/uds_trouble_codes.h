#pragma once
// The trouble codes of an OBD-on-UDS vehicle: ReadDTCInformation for the
// emission group, by status mask (19 42 33 ..., confirmed and pending codes
// told apart by their status bits) and permanent (19 55 33), each code with
// its failure type. The record layout: dtc_records.h.
//
// Requests go to every ECU (the functional identifier). An ECU that answers
// "response pending" first is waited for by the exchange (uds_answer.h).
// Failures are the exchange's.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "obd/dtc_records.h"
#include "obd/trouble_code.h"
#include "session/vehicle_session.h"

namespace vq {

// One read of `subfunction` (42 or 55): each answering ECU's records, and
// whether a fault line spoiled the answer.
struct DtcRecordAnswer {
    std::map<std::string, DtcRecordList> lists;
    bool transient_fault = false;
};
[[nodiscard]] Result<DtcRecordAnswer> read_dtc_record_answer(VehicleSession& session,
                                                             std::uint8_t subfunction);

enum class CodeKind { confirmed, pending, permanent };

// The codes of `kind` among one ECU's records (for the by-mask records, those
// whose status has the confirmed or pending bit), ascending, without
// duplicates.
std::vector<TroubleCode> codes_of_kind(const DtcRecordList& list, CodeKind kind);

// Every ECU's codes of the kind a classic service names ("03" confirmed,
// "07" pending, "0A" permanent) in one list, ascending, without duplicates.
[[nodiscard]] Result<std::vector<TroubleCode>> read_uds_code_list(VehicleSession& session,
                                                                  std::string_view service);

}  // namespace vq
