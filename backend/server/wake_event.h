#pragma once
// A handle that other threads make readable, so that a thread sleeping in
// poll wakes up: the connection loop is woken when a worker hands a connection
// back or a stop is asked for. One file per system implements it (an eventfd
// on Linux, a loopback socket on Windows, where only sockets can be polled).
#include <cstdint>
#include <utility>

#include "base/result.h"

namespace vq {

class WakeEvent {
public:
    [[nodiscard]] static Result<WakeEvent> open();
    ~WakeEvent();
    WakeEvent(WakeEvent&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    WakeEvent& operator=(WakeEvent&&) = delete;
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // What to poll for readability.
    int handle() const { return int(handle_); }
    // From any thread; never blocks. Signals before a drain count as one.
    void signal();
    // Makes the event unreadable again until the next signal.
    void drain();

private:
    explicit WakeEvent(std::intptr_t handle) : handle_(handle) {}

    std::intptr_t handle_ = -1;
};

}  // namespace vq
