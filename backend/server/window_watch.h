#pragma once
// Whether the page of an app window is still there. The window is a browser
// window the program does not own: it learns that the window has gone only
// when the page's heartbeat stops. A page that never loads (the browser did
// not start, or opened elsewhere) counts as gone after a longer wait.
#include <chrono>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace vq {

// The page beats about once a second.
inline constexpr std::chrono::seconds HEARTBEAT_SILENCE_LIMIT{5};
inline constexpr std::chrono::seconds FIRST_HEARTBEAT_LIMIT{60};

class WindowWatch {
public:
    explicit WindowWatch(MonoTime started) : started_(started) {}

    // A heartbeat arrived (any thread).
    void beat(MonoTime now);
    // True once the page has been silent too long.
    bool gone(MonoTime now) const;

private:
    mutable std::mutex mutex_;
    MonoTime started_;
    std::optional<MonoTime> last_beat_;
};

}  // namespace vq
