#pragma once
// The freeze frame an emission-related ECU keeps: the values of a few Mode 01
// PIDs at the moment its first confirmed code set, and that code (PID 02). A
// car has one frame per ECU (frame number 0); a clear erases it. OBD on UDS
// reports the same frame as DTC snapshot record 00 of that code.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vq::sim {

struct FreezeFrame {
    std::uint16_t dtc = 0;  // the code that stored the frame, wire form
    std::uint8_t failure_type = 0;  // that code's failure type (OBD on UDS)
    // PID -> its Mode 01 data bytes at that moment.
    std::map<std::uint8_t, std::vector<std::uint8_t>> values;
};

// The Mode 01 PIDs a frame holds when the ECU supports them: what a
// technician needs to see the conditions of the fault again.
std::span<const std::uint8_t> freeze_frame_pids();

// The answer to a Mode 02 request (without its service byte): pairs of PID
// and frame number. `pairs_allowed` is how many pairs one request may carry
// (several on CAN, one on the other buses). Each PID of frame 0 the ECU has
// comes back as PID, frame, data; PID 02 says 00 00 when there is no frame,
// and the range PIDs (00, 20 ...) give the frame's supported map. Nothing
// when no pair is answered.
std::optional<std::vector<std::uint8_t>> freeze_frame_answer(
    const std::optional<FreezeFrame>& frame, std::span<const std::uint8_t> pairs,
    std::size_t pairs_allowed);

// ReadDTCInformation 19 03 (reportDTCSnapshotIdentification): 59 03, then
// DTC (three bytes: code and failure type) and record number for each
// snapshot held; only the head when there is none.
std::vector<std::uint8_t> snapshot_identification(const std::optional<FreezeFrame>& frame);

// ReadDTCInformation 19 04 (reportDTCSnapshotRecordByDTCNumber) for
// `dtc_and_record` (DTC, three bytes, then the record number; FF asks for
// every record): 59 04, the DTC, its `status`, then the record number, the
// number of identifiers and each F4xx identifier with the data of PID xx.
// Nothing when the frame is not held under that DTC and record.
std::optional<std::vector<std::uint8_t>> snapshot_record(
    const std::optional<FreezeFrame>& frame, std::uint8_t status,
    std::span<const std::uint8_t> dtc_and_record);

}  // namespace vq::sim
