/*
 * Reads the two snapshot answers of service 19 and writes their requests as hex text. Both readers
 * first check the response byte and sub-function, so a refusal gives nothing. The record reader
 * then takes the code and status and lets a loop collect values until the announced count is
 * reached or a stop is noted in the record. Nothing is kept between calls: a caller that has
 * learned a missing length passes the whole message again.
 */
#include "obd/dtc_snapshots.h"

#include <algorithm>

#include "adapter/j1979.h"
#include "base/text.h"
#include "obd/trouble_code_reading.h"
#include "obd/uds_data.h"

namespace vq {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t HEAD = 2;       // 59, sub-function
constexpr std::size_t DTC_BYTES = 3;  // two code bytes, failure type
constexpr std::size_t DID_BYTES = 2;
// Head, DTC and status; then the record number and its number of identifiers.
constexpr std::size_t RECORD_HEAD = HEAD + DTC_BYTES + 1;
constexpr std::size_t RECORD_PREFIX = 2;

bool answers(std::span<const std::uint8_t> message, std::uint8_t subfunction) {
    return message.size() >= HEAD && message[0] == j1979::UDS_READ_DTC_INFORMATION_RESPONSE &&
           message[1] == subfunction;
}

// Reads three bytes without checking the size, so callers pass a span of exactly DTC_BYTES.
std::optional<TroubleCode> code_of(std::span<const std::uint8_t> dtc) {
    auto text = dtc_text(dtc[0], dtc[1]);
    if (!text) return std::nullopt;
    return TroubleCode{std::move(*text), dtc[2]};
}

bool already_read(const SnapshotRecord& record, std::uint8_t pid) {
    return std::ranges::any_of(record.values, [pid](const BatchedData& v) { return v.pid == pid; });
}

// The identifiers after the record head, as far as they can be read.
void read_values(std::span<const std::uint8_t> message, std::size_t at, std::size_t announced,
                 const std::map<std::uint8_t, std::size_t>& lengths, SnapshotRecord& record) {
    // Each pass adds one value or returns, so the loop ends. A count of 0 reads nothing, and bytes
    // after the last announced value are ignored.
    while (record.values.size() < announced) {
        // The size test must come first, as the other two read `at` and `at + 1`. The subtraction
        // cannot wrap: `at` starts within the message and moves only past data found to be there.
        if (message.size() - at < DID_BYTES || message[at] != PID_DID_HIGH ||
            already_read(record, message[at + 1])) {
            record.truncated = true;
            return;
        }
        const std::uint8_t pid = message[at + 1];
        const auto length = lengths.find(pid);
        if (length == lengths.end()) {
            record.needs_length = pid;
            return;
        }
        // For F4 42 36 at 12 in a message of 15 bytes, 15 - 12 - 2 leaves one byte where 42 needs
        // two, so no partial value is stored.
        if (message.size() - at - DID_BYTES < length->second) {
            record.truncated = true;
            return;
        }
        record.values.push_back({pid, message.subspan(at + DID_BYTES, length->second)});
        at += DID_BYTES + length->second;
    }
}

}  // namespace

std::optional<std::vector<SnapshotIdentification>> read_snapshot_identification(
    std::span<const std::uint8_t> message) {
    if (!answers(message, j1979::UDS_DTC_SNAPSHOT_IDENTIFICATION)) return std::nullopt;
    std::vector<SnapshotIdentification> found;
    // Ten bytes give entries at 2 and 6, then none are left. A tail of one to three bytes fails
    // the test and is dropped.
    for (std::size_t at = HEAD; message.size() - at >= DTC_BYTES + 1; at += DTC_BYTES + 1)
        if (auto code = code_of(message.subspan(at, DTC_BYTES)))
            found.push_back({std::move(*code), message[at + DTC_BYTES]});
    return found;
}

std::optional<SnapshotRecord> read_snapshot_record(
    std::span<const std::uint8_t> message, const std::map<std::uint8_t, std::size_t>& lengths) {
    if (!answers(message, j1979::UDS_DTC_SNAPSHOT_BY_DTC) || message.size() < RECORD_HEAD)
        return std::nullopt;
    auto code = code_of(message.subspan(HEAD, DTC_BYTES));
    if (!code) return std::nullopt;
    SnapshotRecord record{std::move(*code), message[HEAD + DTC_BYTES], {}, std::nullopt, false};
    // Six bytes are a complete answer without a record; a seventh alone is a record number lacking
    // its count, handled next.
    if (message.size() == RECORD_HEAD) return record;
    if (message.size() < RECORD_HEAD + RECORD_PREFIX) {
        record.truncated = true;
        return record;
    }
    const std::size_t announced = message[RECORD_HEAD + 1];
    read_values(message, RECORD_HEAD + RECORD_PREFIX, announced, lengths, record);
    return record;
}

std::string snapshot_identification_request() {
    return text::hex_bytes(
        Bytes{j1979::UDS_READ_DTC_INFORMATION, j1979::UDS_DTC_SNAPSHOT_IDENTIFICATION});
}

std::optional<std::string> snapshot_record_request(const TroubleCode& code) {
    auto wire = dtc_hex(code.code);
    if (!wire) return std::nullopt;
    return text::hex_bytes(Bytes{j1979::UDS_READ_DTC_INFORMATION, j1979::UDS_DTC_SNAPSHOT_BY_DTC}) +
           *wire + text::hex_number(code.failure_type.value_or(0), 2) +
           text::hex_number(j1979::UDS_OBD_SNAPSHOT_RECORD, 2);
}

}  // namespace vq
