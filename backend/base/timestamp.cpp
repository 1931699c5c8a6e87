/*
 * Formats a time point as UTC text from its calendar date and time of day.
 */
#include "base/timestamp.h"

#include <chrono>
#include <cstdio>

namespace vq {

std::string utc_timestamp_text(SysTime time) {
    using namespace std::chrono;
    // floor rounds towards the past even before 1970, so the time of day is never negative: -1 ms
    // gives 23:59:59.999.
    const auto millis = floor<milliseconds>(time);
    const auto days = floor<std::chrono::days>(millis);
    const year_month_day date{days};
    const hh_mm_ss clock{millis - days};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()),
                  int(clock.subseconds().count()));
    return text;
}

}  // namespace vq
