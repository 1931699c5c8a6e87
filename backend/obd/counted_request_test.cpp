#include "obd/counted_request.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "obd/live_answers_for_tests.h"
#include "obd/live_data.h"
#include "obd/obd_test_support.h"

namespace vq {
namespace {

using testing::commands_starting;
using Codes = std::vector<std::string>;
using namespace std::chrono_literals;

std::unique_ptr<testing::SimSession> hinting_session(std::vector<std::string> faults = {}) {
    auto s = testing::open_sim_session("default", testing::Adapter::elm327, std::move(faults));
    s->session.response_count_hints = ResponseCountHints::untried;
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
    ASSERT_TRUE(testing::live_next_answer(s->session, "7E8", ""));
    // The first range has no known count; later ones go to the ECUs that
    // reported them (the gearbox's bitmaps end at 0140). Then the engine,
    // asked on its own physical header.
    EXPECT_EQ(obd_requests(*s),
              (Codes{"0100", "01202", "01402", "01601", "01801", "01A01", "01011"}));
    EXPECT_EQ(s->session.response_count_hints, ResponseCountHints::accepted);
    EXPECT_EQ(log.lines_starting("[Velquist][live]"),
              Codes{"[Velquist][live] adapter takes response counts (01202)"});

    // The adapter answers as soon as the ECU has (8 ms), where a plain
    // request waits for late answers too.
    const auto poll_time = [&](ResponseCountHints hints) {
        s->session.response_count_hints = hints;
        const MonoTime start = s->clock.now();
        auto next = testing::live_next_answer(s->session, "7E8", "010C");
        EXPECT_TRUE(next && next->at("pids").size() == 1u);
        return s->clock.since(start);
    };
    const auto hinted = poll_time(ResponseCountHints::accepted);
    const auto plain = poll_time(ResponseCountHints::off);
    EXPECT_LT(hinted, 20ms);
    EXPECT_GE(plain, hinted + 50ms);
}

TEST(ResponseCounts, EveryEcuOfAFunctionalRequestIsRead) {
    auto s = hinting_session();
    auto first = testing::live_answer(s->session);  // 0101: both ECUs report it
    ASSERT_TRUE(first) << first.error();
    auto second = testing::live_answer(s->session);  // 0103: the engine alone
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(commands_starting(s->commands(), "010"), (Codes{"0100", "01012", "01031"}));
    for (const auto& ecu : second->at("ecus")) {
        const Json& status = ecu["pids"][0];
        EXPECT_EQ(status["id"], "0101");
        EXPECT_FALSE(status["value"].is_null()) << ecu["address"];
    }
}

TEST(ResponseCounts, AnAdapterThatRefusesTheDigitGetsPlainRequestsAndEveryValue) {
    log::LogCapture log;
    auto s = hinting_session({"refuse-count-digit"});
    const Codes engine =
        testing::value_codes(s->sim.car->describe()["ecus"][0]["supportedPids"].get<Codes>());
    Codes answered;
    for (std::size_t poll = 0; poll < engine.size(); ++poll) {
        auto next = testing::live_next_answer(s->session, "7E8", "");
        ASSERT_TRUE(next) << next.error();
        ASSERT_EQ(next->at("pids").size(), 1u) << next->at("queryPid");
        EXPECT_FALSE(next->at("pids")[0]["value"].is_null());
        answered.push_back(next->at("queryPid"));
    }
    EXPECT_EQ(answered, engine);
    // One refusal, answered again at once without the digit; none after.
    const Codes requests = obd_requests(*s);
    EXPECT_EQ(Codes(requests.begin(), requests.begin() + 3), (Codes{"0100", "01202", "0120"}));
    for (std::size_t i = 2; i < requests.size(); ++i) EXPECT_EQ(requests[i].size(), 4u);
    EXPECT_EQ(s->session.response_count_hints, ResponseCountHints::refused);
    EXPECT_EQ(log.lines_starting("[Velquist][live] adapter"),
              Codes{"[Velquist][live] adapter refused the response count of 01202; plain "
                    "requests for the rest of the session"});
}

}  // namespace
}  // namespace vq
