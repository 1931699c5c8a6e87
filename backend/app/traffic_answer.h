#pragma once
// GET /api/bus-activity?since=N: the adapter traffic recorded after sequence
// number N (all that is kept when N is missing or no number), oldest first:
//   {entries: [{direction: "TX"|"RX", exchange, sequence, text, time}], last}
// `last` is the newest sequence number, the reader's next `since`; `time` is
// a UTC time stamp with milliseconds.
#include <string_view>

#include "base/json.h"
#include "transport/traffic_log.h"

namespace vq {

Json traffic_answer(const TrafficLog& log, std::string_view since);

}  // namespace vq
