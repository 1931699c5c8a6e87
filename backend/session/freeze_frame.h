#pragma once
// One ECU's freeze frame (Mode 02, frame 0; on OBD on UDS its DTC snapshot):
// the trouble code that stored it and the Mode 01 values of that moment,
// decoded as live values are. Plain data: the session keeps the last one
// read per ECU, the answers' JSON is made in app/.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/pid_row.h"

namespace vq {

struct FreezeFrame {
    std::string dtc;  // the code that stored the frame (P0301)
    // That code's failure type, from an OBD-on-UDS ECU (P0301-1C).
    std::optional<std::uint8_t> failure_type;
    std::vector<PidRow> values;  // in ascending PID order

    bool operator==(const FreezeFrame&) const = default;
};

}  // namespace vq
