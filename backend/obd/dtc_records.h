#pragma once
// The DTC record lists of an OBD-on-UDS ECU's ReadDTCInformation answers
// (ISO 14229-1, WWH-OBD sub-functions, the emission group 33):
//   by status mask (42):  59 42 33 <status availability> <severity availability> <format>
//                         then records of five bytes: severity, DTC high, DTC middle,
//                         failure type, status
//   permanent (55):       59 55 33 <status availability> <format>
//                         then records of four bytes: DTC high, DTC middle, failure
//                         type, status
// The DTC's high and middle bytes are the two bytes of a classic code
// (P0301 = 03 01), the third its failure type. A record that is cut short
// ends the list, which says so; a record of DTC 00 00 is no code.
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "obd/trouble_code.h"

namespace vq {

struct DtcRecord {
    TroubleCode code;
    std::uint8_t status = 0;
};

struct DtcRecordList {
    std::vector<DtcRecord> records;
    bool truncated = false;  // the message ended inside a record
};

// The records of a positive answer to sub-function `subfunction` (42 or 55)
// for the emission group; nothing for any other message.
std::optional<DtcRecordList> read_dtc_records(std::span<const std::uint8_t> message,
                                              std::uint8_t subfunction);

// The request for the records: 19 42 33 <status mask> <severity mask> (pending
// and confirmed codes, every severity), or 19 55 33.
std::string dtc_records_request(std::uint8_t subfunction);

}  // namespace vq
