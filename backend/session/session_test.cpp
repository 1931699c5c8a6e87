/*
 * Tests the response watchdog and the disconnect on a fake clock, so ten seconds pass without
 * waiting. Both start from session_on, which gives a session a clock and a freshly reset watchdog.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "session/disconnect.h"
#include "session/session_texts.h"
#include "session/watchdog.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// The link keeps a pointer to `clock`, so a test must declare the clock before the session.
VehicleSession session_on(FakeClock& clock) {
    VehicleSession session;
    session.link.clock = &clock;
    reset_response_watchdog(session);
    return session;
}

TEST(Watchdog, ComparesWholeSecondsSinceTheLastValidAnswer) {
    FakeClock clock;
    auto session = session_on(clock);
    // 9.9 s counts as 9 whole seconds and passes; the next 100 ms make it 10, which trips.
    clock.advance(9900ms);
    EXPECT_TRUE(check_response_watchdog(session));
    clock.advance(100ms);
    auto tripped = check_response_watchdog(session);
    ASSERT_FALSE(tripped);
    EXPECT_EQ(tripped.error().text, WATCHDOG_TEXT);

    reset_response_watchdog(session);
    EXPECT_TRUE(check_response_watchdog(session));
}

TEST(Disconnect, TellsWhetherASessionWasOpenAndLogsIt) {
    log::LogCapture capture;
    FakeClock clock;
    std::optional<VehicleSession> slot = session_on(clock);

    EXPECT_TRUE(disconnect_session(slot));
    EXPECT_FALSE(slot.has_value());
    EXPECT_FALSE(disconnect_session(slot));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[Velquist][session] disconnected had_session=true",
                                        "[Velquist][session] disconnected had_session=false"}));
}

}  // namespace
}  // namespace vq
