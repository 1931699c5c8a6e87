/*
 * Answers Mode 02 requests and two UDS snapshot requests from one optional stored frame, which is
 * read but never changed here. freeze_frame_answer walks the request pairs and lets pid_answer
 * supply each value, while the UDS functions share dtc_bytes for the three-byte code. Replies
 * start with the positive response byte; an empty optional means there is nothing to answer.
 */
#include "sim/freeze_frame.h"

#include <algorithm>
#include <array>

#include "sim/service_codes.h"
#include "sim/vehicle.h"

namespace vq::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t PID_FRAME_DTC = 0x02;
constexpr std::uint8_t ONLY_FRAME = 0x00;

// DTC snapshot record 00 is kept for legislated data: the OBD freeze frame.
constexpr std::uint8_t SNAPSHOT_RECORD = 0x00;
constexpr std::uint8_t EVERY_SNAPSHOT_RECORD = 0xFF;
constexpr std::uint8_t REPORT_SNAPSHOT_IDENTIFICATION = 0x03;
constexpr std::uint8_t REPORT_SNAPSHOT_BY_DTC = 0x04;
constexpr std::uint8_t DID_PID_HIGH = 0xF4;  // F4xx = service 01 PID xx
constexpr std::size_t DTC_BYTES = 3;

// PID 02 is absent because pid_answer derives it from the frame's code instead of a stored value.
constexpr std::array<std::uint8_t, 16> FRAME_PIDS{0x03, 0x04, 0x05, 0x06, 0x07, 0x0B,
                                                  0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                                  0x33, 0x42, 0x46, 0x5C};

// PID 02 and the range PIDs are handled before the frame check, so they are answered even when no
// frame is held.
std::optional<Bytes> pid_answer(const std::optional<FreezeFrame>& frame, std::uint8_t pid) {
    if (pid == PID_FRAME_DTC) {
        const std::uint16_t dtc = frame ? frame->dtc : 0;
        return Bytes{std::uint8_t(dtc >> 8), std::uint8_t(dtc & 0xFF)};
    }
    if (pid % 0x20 == 0) {
        // PID 02 is always listed as held, matching the answer above.
        std::vector<std::uint8_t> held{PID_FRAME_DTC};
        if (frame)
            for (const auto& [p, bytes] : frame->values) held.push_back(p);
        return supported_bitmap(held, pid);
    }
    if (!frame) return std::nullopt;
    auto found = frame->values.find(pid);
    if (found == frame->values.end()) return std::nullopt;
    return found->second;
}

Bytes dtc_bytes(const FreezeFrame& frame) {
    return {std::uint8_t(frame.dtc >> 8), std::uint8_t(frame.dtc & 0xFF), frame.failure_type};
}

}  // namespace

std::span<const std::uint8_t> freeze_frame_pids() {
    return FRAME_PIDS;
}

std::optional<std::vector<std::uint8_t>> freeze_frame_answer(
    const std::optional<FreezeFrame>& frame, std::span<const std::uint8_t> pairs,
    std::size_t pairs_allowed) {
    Bytes out{std::uint8_t(SID_FREEZE_FRAME + POSITIVE)};
    bool any = false;
    // An odd trailing byte is ignored, and pairs beyond the limit are dropped. Skipped pairs still
    // count: with one allowed, only the first is looked at.
    for (std::size_t i = 0; i + 1 < pairs.size() && i / 2 < pairs_allowed; i += 2) {
        const std::uint8_t pid = pairs[i];
        // An unknown frame number or PID drops just its own pair, not the whole request.
        if (pairs[i + 1] != ONLY_FRAME) continue;
        auto data = pid_answer(frame, pid);
        if (!data) continue;
        out.insert(out.end(), {pid, ONLY_FRAME});
        out.insert(out.end(), data->begin(), data->end());
        any = true;
    }
    // The service byte alone is not a reply.
    if (!any) return std::nullopt;
    return out;
}

std::vector<std::uint8_t> snapshot_identification(const std::optional<FreezeFrame>& frame) {
    Bytes out{std::uint8_t(SID_READ_DTC_INFORMATION + POSITIVE), REPORT_SNAPSHOT_IDENTIFICATION};
    // No frame still gives a positive reply here, unlike snapshot_record, which returns nothing.
    if (!frame) return out;
    const Bytes dtc = dtc_bytes(*frame);
    out.insert(out.end(), dtc.begin(), dtc.end());
    out.push_back(SNAPSHOT_RECORD);
    return out;
}

std::optional<std::vector<std::uint8_t>> snapshot_record(
    const std::optional<FreezeFrame>& frame, std::uint8_t status,
    std::span<const std::uint8_t> dtc_and_record) {
    // The exact length of four keeps the comparison and the record index below inside the span.
    if (!frame || dtc_and_record.size() != DTC_BYTES + 1) return std::nullopt;
    const Bytes dtc = dtc_bytes(*frame);
    // The failure type must match too, so the same code with another failure type is not found.
    if (!std::equal(dtc.begin(), dtc.end(), dtc_and_record.begin())) return std::nullopt;
    const std::uint8_t record = dtc_and_record[DTC_BYTES];
    // FF selects the same single record, and the reply names it 00 either way.
    if (record != SNAPSHOT_RECORD && record != EVERY_SNAPSHOT_RECORD) return std::nullopt;

    Bytes out{std::uint8_t(SID_READ_DTC_INFORMATION + POSITIVE), REPORT_SNAPSHOT_BY_DTC};
    out.insert(out.end(), dtc.begin(), dtc.end());
    // The count must equal the identifiers the loop writes. `status` comes from the caller since
    // the frame does not keep it.
    out.insert(out.end(), {status, SNAPSHOT_RECORD, std::uint8_t(frame->values.size())});
    for (const auto& [pid, data] : frame->values) {
        // PID 0C goes out as F4 0C. No length is sent, so the reader must know each PID's size.
        out.insert(out.end(), {DID_PID_HIGH, pid});
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

}  // namespace vq::sim
