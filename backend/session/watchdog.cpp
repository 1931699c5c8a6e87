/*
 * Measures how long ago the session's last accepted answer came: a reset stamps the time and the
 * check compares its age with the limit, both on the link's clock so that the two times are
 * comparable.
 */
#include "session/watchdog.h"

#include <chrono>

#include "session/session_texts.h"

namespace vq {

namespace {
constexpr std::chrono::seconds WATCHDOG_LIMIT{10};
}

void reset_response_watchdog(VehicleSession& session) {
    session.last_valid_response = session.link.clock->now();
}

Status check_response_watchdog(const VehicleSession& session) {
    const auto elapsed = session.link.clock->since(session.last_valid_response);
    // Whole seconds, truncated, as the limit is stated.
    if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= WATCHDOG_LIMIT)
        return fail(FailureKind::ecu_silent, std::string(WATCHDOG_TEXT));
    return {};
}

}  // namespace vq
