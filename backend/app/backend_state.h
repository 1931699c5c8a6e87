#pragma once
// The one shared backend record. Every api_get/api_post job holds its mutex
// for the whole request, adapter I/O included, so vehicle requests run
// strictly one at a time.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "session/vehicle_session.h"
#include "transport/traffic_log.h"

namespace vq {

struct BackendState {
    std::optional<VehicleSession> session;
    // Outlives every session, so the lines of a failed connect or of a
    // session that has ended can still be read.
    TrafficLog traffic;
    // Set, without the lock, when the program shuts down: a running connect
    // gives up (connect.h).
    std::atomic<bool> shutting_down{false};
};

struct SharedBackendState {
    std::mutex mutex;
    // A connect holds the lock for up to its whole budget. While it runs,
    // another connect, and every request that would wait for the lock, is
    // answered at once instead of holding a worker thread.
    std::atomic<bool> connecting{false};
    BackendState state;
};

using SharedState = std::shared_ptr<SharedBackendState>;

inline SharedState make_shared_state() {
    return std::make_shared<SharedBackendState>();
}

}  // namespace vq
