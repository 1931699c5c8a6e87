/*
 * Measures silence from the latest heartbeat, or from the start before any; exactly reaching a
 * limit is not yet gone.
 */
#include "server/window_watch.h"

namespace vq {

void WindowWatch::beat(MonoTime now) {
    std::lock_guard lock(mutex_);
    last_beat_ = now;
}

bool WindowWatch::gone(MonoTime now) const {
    std::lock_guard lock(mutex_);
    if (!last_beat_) return now - started_ > FIRST_HEARTBEAT_LIMIT;
    return now - *last_beat_ > HEARTBEAT_SILENCE_LIMIT;
}

}  // namespace vq
