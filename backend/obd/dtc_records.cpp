/*
 * Builds the ReadDTCInformation requests and reads their answers into records. One loop serves
 * both layouts: the sub-function picks the head length and record size, and any value but the
 * by-mask one is treated as permanent.
 */
#include "obd/dtc_records.h"

#include <string>

#include "adapter/j1979.h"
#include "base/text.h"
#include "obd/trouble_code_reading.h"

namespace vq {
namespace {

// Response byte, sub-function, group, status availability (and, for 42,
// the severity availability), format identifier.
constexpr std::size_t MASK_RECORD_HEAD = 6;
constexpr std::size_t PERMANENT_HEAD = 5;
constexpr std::size_t MASK_RECORD_BYTES = 5;
constexpr std::size_t PERMANENT_RECORD_BYTES = 4;
constexpr std::uint8_t PENDING_OR_CONFIRMED =
    j1979::UDS_DTC_STATUS_PENDING | j1979::UDS_DTC_STATUS_CONFIRMED;
constexpr std::uint8_t EVERY_SEVERITY = 0xFF;

}  // namespace

std::optional<DtcRecordList> read_dtc_records(std::span<const std::uint8_t> message,
                                              std::uint8_t subfunction) {
    const bool by_mask = subfunction == j1979::UDS_DTCS_BY_MASK_RECORD;
    const std::size_t head = by_mask ? MASK_RECORD_HEAD : PERMANENT_HEAD;
    const std::size_t record_bytes = by_mask ? MASK_RECORD_BYTES : PERMANENT_RECORD_BYTES;
    // The size test must come first: it makes the indexed bytes exist and keeps the unsigned
    // subtraction in the loop from wrapping.
    if (message.size() < head || message[0] != j1979::UDS_READ_DTC_INFORMATION_RESPONSE ||
        message[1] != subfunction || message[2] != j1979::UDS_EMISSIONS_GROUP)
        return std::nullopt;
    DtcRecordList list;
    std::size_t at = head;
    for (; message.size() - at >= record_bytes; at += record_bytes) {
        // The severity byte of a by-mask record comes first.
        const auto dtc = message.subspan(by_mask ? at + 1 : at, 4);
        auto code = dtc_text(dtc[0], dtc[1]);
        // Skipping still advances by a whole record, so later records stay aligned.
        if (!code) continue;
        list.records.push_back({{std::move(*code), dtc[2]}, dtc[3]});
    }
    // A by-mask message of 13 bytes has a head of 6 and one record up to 11; the 2 bytes left mark
    // it truncated. A head alone gives an empty list that is not truncated.
    list.truncated = at != message.size();
    return list;
}

std::string dtc_records_request(std::uint8_t subfunction) {
    if (subfunction != j1979::UDS_DTCS_BY_MASK_RECORD)
        return text::hex_bytes(std::vector<std::uint8_t>{j1979::UDS_READ_DTC_INFORMATION,
                                                         subfunction, j1979::UDS_EMISSIONS_GROUP});
    return text::hex_bytes(std::vector<std::uint8_t>{j1979::UDS_READ_DTC_INFORMATION, subfunction,
                                                     j1979::UDS_EMISSIONS_GROUP,
                                                     PENDING_OR_CONFIRMED, EVERY_SEVERITY});
}

}  // namespace vq
