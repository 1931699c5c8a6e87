#include "obd/counted_request.h"

#include <gtest/gtest.h>

#include "adapter/exchange.h"
#include "base/log.h"
#include "obd/shipped_catalog_for_tests.h"
#include "obd/live_data.h"
#include "obd/obd_test_support.h"

namespace vq {
namespace {

using testing::commands_starting;
using Codes = std::vector<std::string>;
using namespace std::chrono_literals;

std::unique_ptr<testing::SimSession> hinting_session(std::vector<std::string> faults = {}) {
    auto s = testing::open_sim_session("default", testing::Adapter::elm327, std::move(faults));
    s->session.link.response_count_hints = ResponseCountHints::untried;
    return s;
}

// The OBD requests sent, AT commands left out.
Codes obd_requests(const testing::SimSession& s) {
    Codes out;
    for (const auto& c : s.commands())
        if (!c.starts_with("AT")) out.push_back(c);
    return out;
}

TEST(ResponseCounts, LiveRequestsCarryHowManyEcusWillAnswer) {
    log::LogCapture log;
    auto s = hinting_session();
    ASSERT_TRUE(read_live_next(s->session, testing::shipped_catalog(), "7E8", ""));
    // The first range has no known count; later ones go to the ECUs that
    // reported them (the gearbox's bitmaps end at 0140). Then the engine,
    // asked on its own physical header.
    EXPECT_EQ(obd_requests(*s),
              (Codes{"0100", "01202", "01402", "01601", "01801", "01A01", "01011"}));
    EXPECT_EQ(s->session.link.response_count_hints, ResponseCountHints::accepted);
    EXPECT_EQ(log.lines_starting("[Velquist][elm327]"),
              Codes{"[Velquist][elm327] adapter takes response counts (01202)"});

    // The adapter answers as soon as the ECU has (8 ms), where a plain
    // request waits for late answers too.
    const auto poll_time = [&](ResponseCountHints hints) {
        s->session.link.response_count_hints = hints;
        const MonoTime start = s->clock.now();
        auto next = read_live_next(s->session, testing::shipped_catalog(), "7E8", "010C");
        EXPECT_TRUE(next && next->rows.size() == 1u);
        return s->clock.since(start);
    };
    const auto hinted = poll_time(ResponseCountHints::accepted);
    const auto plain = poll_time(ResponseCountHints::off);
    EXPECT_LT(hinted, 20ms);
    EXPECT_GE(plain, hinted + 50ms);
}

TEST(ResponseCounts, EveryEcuOfAFunctionalRequestIsRead) {
    auto s = hinting_session();
    auto first = read_live(s->session, testing::shipped_catalog());  // 0101: both ECUs report it
    ASSERT_TRUE(first) << first.error();
    auto second = read_live(s->session, testing::shipped_catalog());  // 0103: the engine alone
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(commands_starting(s->commands(), "010"), (Codes{"0100", "01012", "01031"}));
    for (const auto& ecu : second->ecus) {
        const PidRow& status = ecu.pids[0];
        EXPECT_EQ(status.id, "0101");
        EXPECT_FALSE(testing::no_value(status)) << ecu.address;
    }
}

TEST(ResponseCounts, AnAdapterThatRefusesTheDigitGetsPlainRequestsAndEveryValue) {
    log::LogCapture log;
    auto s = hinting_session({"refuse-count-digit"});
    const Codes engine =
        testing::value_codes(s->sim.car->describe()["ecus"][0]["supportedPids"].get<Codes>());
    Codes answered;
    for (std::size_t poll = 0; poll < engine.size(); ++poll) {
        auto next = read_live_next(s->session, testing::shipped_catalog(), "7E8", "");
        ASSERT_TRUE(next) << next.error();
        ASSERT_EQ(next->rows.size(), 1u) << next->query_pid;
        EXPECT_FALSE(testing::no_value(next->rows[0]));
        answered.push_back(next->query_pid);
    }
    EXPECT_EQ(answered, engine);
    // One refusal, answered again at once without the digit; none after.
    const Codes requests = obd_requests(*s);
    EXPECT_EQ(Codes(requests.begin(), requests.begin() + 3), (Codes{"0100", "01202", "0120"}));
    for (std::size_t i = 2; i < requests.size(); ++i) EXPECT_EQ(requests[i].size(), 4u);
    EXPECT_EQ(s->session.link.response_count_hints, ResponseCountHints::refused);
    EXPECT_EQ(log.lines_starting("[Velquist][elm327] adapter"),
              Codes{"[Velquist][elm327] adapter refused the response count of 01202; plain "
                    "requests for the rest of the session"});
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

using namespace std::chrono_literals;
using Codes = std::vector<std::string>;

// How long one /api/live/next poll of the engine takes, and whether it gave a value.
std::pair<std::chrono::nanoseconds, bool> timed_poll(testing::SimSession& s) {
    const MonoTime start = s.clock.now();
    auto next = read_live_next(s.session, testing::shipped_catalog(), "7E8", "010C");
    const bool value = next && next->rows.size() == 1u && !testing::no_value(next->rows[0]);
    return {s.clock.since(start), value};
}

// A clone that takes the digit but listens out its whole time-out: after a
// few answers its time-out is fitted to the answer times, polls get several
// times faster, and no value is lost on the way.
TEST(AnswerWait, ACloneThatIgnoresTheDigitGetsItsTimeOutTuned) {
    log::LogCapture log;
    auto s = testing::open_sim_session("default", testing::Adapter::elm327,
                                       {"ignore-count-digit"});
    ASSERT_TRUE(timed_poll(*s).second);  // the live plan is found first, without digits
    s->session.link.response_count_hints = ResponseCountHints::untried;
    const auto [before, first_value] = timed_poll(*s);
    EXPECT_TRUE(first_value);
    EXPECT_GE(before, 200ms);
    for (int poll = 0; poll < 2; ++poll) ASSERT_TRUE(timed_poll(*s).second);
    const auto [after, value] = timed_poll(*s);
    EXPECT_TRUE(value);
    EXPECT_LE(after * 3, before);
    const Codes tuned = testing::commands_starting(s->commands(), "AT ST");
    ASSERT_EQ(tuned.size(), 1u);
    ASSERT_TRUE(s->session.link.answer_wait.tuned);
    EXPECT_GE(*s->session.link.answer_wait.tuned, 2 * s->session.link.answer_wait.slowest);
    EXPECT_EQ(log.lines_starting("[Velquist][elm327] answer time-out").size(), 1u);
    EXPECT_EQ(s->sim.transcript->early_commands(), 0u);
}

// An adapter that honours the digit keeps its own time-out.
TEST(AnswerWait, AnAdapterThatHonoursTheDigitIsLeftAlone) {
    auto s = testing::open_sim_session("default");
    s->session.link.response_count_hints = ResponseCountHints::untried;
    for (int poll = 0; poll < 8; ++poll) ASSERT_TRUE(timed_poll(*s).second);
    EXPECT_TRUE(testing::commands_starting(s->commands(), "AT ST").empty());
    EXPECT_FALSE(s->session.link.answer_wait.tuned);
}

// A tuned time-out shorter than the ECU's answer loses it once: the time-out
// widens and the request goes out again at once, so the poll has its value.
TEST(AnswerWait, AnAnswerCutOffByTheTunedTimeOutWidensItAndIsAskedAgain) {
    auto s = testing::open_sim_session("default");
    s->session.link.response_count_hints = ResponseCountHints::accepted;
    ASSERT_TRUE(timed_poll(*s).second);
    ASSERT_TRUE(exchange(s->session.link, "AT ST 01", 900ms));  // 4 ms, the engine needs 8
    s->session.link.answer_wait.tuned = 4ms;
    s->sim.transcript->clear();
    EXPECT_TRUE(timed_poll(*s).second);
    EXPECT_EQ(s->commands(), (Codes{"010C1", "AT ST 02", "010C1"}));
}

}  // namespace
}  // namespace vq
