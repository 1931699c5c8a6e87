#pragma once
#include <string>

#include "base/clock.h"

namespace vq {

// UTC time as 2026-03-01T08:05:09.042Z: four-digit year, milliseconds
// truncated (never rounded up into the next second).
std::string utc_timestamp_text(SysTime time);

}  // namespace vq
