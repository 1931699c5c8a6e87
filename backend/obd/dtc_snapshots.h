#pragma once
// The freeze frame of an OBD-on-UDS ECU: a DTC snapshot (ISO 14229-1
// ReadDTCInformation), record 00 of the code that stored it.
//   which snapshots (19 03):  59 03, then per snapshot the DTC (three bytes:
//                             the two code bytes and the failure type) and
//                             its record number
//   one snapshot (19 04 DTC record):
//                             59 04 DTC(3) status, then per record its
//                             number, the number of identifiers, and each
//                             identifier followed by its data
// The identifiers of an OBD snapshot are F4xx, the data of service 01 PID xx.
// The answer says neither where one identifier's data ends nor how long it
// is: each length comes from the caller (what the ECU gave for that
// identifier on its own), and reading stops at an identifier whose length is
// not known yet, saying which.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "obd/batched_answer.h"
#include "obd/trouble_code.h"

namespace vq {

struct SnapshotIdentification {
    TroubleCode code;
    std::uint8_t record = 0;
};

// The snapshots a 59 03 answer names, in its order (a DTC of 00 00 is no
// code, an entry cut short is left out); nothing for any other message.
std::optional<std::vector<SnapshotIdentification>> read_snapshot_identification(
    std::span<const std::uint8_t> message);

struct SnapshotRecord {
    TroubleCode code;
    std::uint8_t status = 0;
    // F4xx values in the order given, each its PID and data (a view into the
    // message read).
    std::vector<BatchedData> values;
    // Reading stopped at this identifier's PID: its data length is needed.
    std::optional<std::uint8_t> needs_length;
    // The message ended before the identifiers it announced, or named one
    // that is no F4xx or came twice.
    bool truncated = false;
};

// A 59 04 answer's first record, its values read with `lengths` (PID ->
// data bytes); nothing for any other message, or a code of 00 00. An answer
// that stops after the status holds no record: no values.
std::optional<SnapshotRecord> read_snapshot_record(
    std::span<const std::uint8_t> message, const std::map<std::uint8_t, std::size_t>& lengths);

// "1903"; "1904" + the code's three bytes + "00" (the OBD record), nothing
// for a code that is no SAE J2012 text.
std::string snapshot_identification_request();
std::optional<std::string> snapshot_record_request(const TroubleCode& code);

}  // namespace vq
