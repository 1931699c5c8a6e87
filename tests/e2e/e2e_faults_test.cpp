// A misbehaving adapter or car, and what the API does about it: every
// request answers within the time-outs on its path, the failure says what the
// connect report or the page expects, the server never crashes or hangs, and
// a new connect works afterwards.
#include <gtest/gtest.h>

#include "e2e/session_checks.h"
#include "e2e/stack.h"
#include "e2e/vehicle_checks.h"

namespace vq::e2e {
namespace {

using std::chrono::milliseconds;

enum class Expect {
    connects,             // as without the fault: the car's VIN and ECUs
    fails_every_attempt,  // the one attempt (TCP: no baud rate to try) ends with `cause`
    never_a_wrong_vin,    // connects or fails, but a VIN it reports is the car's or unknown
};

enum class Then {
    nothing,           // no session to use
    reads_the_car,     // every live PID of every ECU, and the diagnostics, as the car says
    keeps_answering,   // polls answer in time, whatever they say
    watchdog_ends_it,  // /api/live polls answer from the cache until 10 s without a valid
                       // answer, then fail with the watchdog text and end the session
};

struct FaultCase {
    std::string name;
    SimOptions sim;
    Expect expect;
    std::string cause;
    milliseconds connect_bound;
    Then then = Then::nothing;
};

// Connect bounds, from the time-outs each path runs into (plus a margin):
// - a responsive adapter: the reset and the 1.2 s pause, no time-out;
// - no prompt ever: "AT Z" times out after 3.4 s plus one 240 ms read, then
//   the interrupt waits up to a second for a prompt; one attempt (a TCP
//   link has no baud rate to try another of);
// - the VIN answer cut off: the closed connection ends the attempt at once;
// - a car that never answers: the adapter's own protocol search (about
//   3.7 s) and the UDS probes' NO DATA, one attempt;
// - an adapter that closes its link on AT Z: opened again and warm-started;
// - one fault line on the VIN, the monitor status and the confirmed codes:
//   each read asked again.
const milliseconds RESPONSIVE{12'000};
const milliseconds NO_PROMPT{3'400 + 240 + 1'000 + 240 + 4'000};
const milliseconds VIN_CUT_OFF{2'000 + 500 + 3'200 + 240 + 6'000};
const milliseconds LINK_CLOSED_ON_RESET{10'000};
const milliseconds NEVER_ANSWERS{40'000};
// Garbage may cost any exchange its prompt: at worst every set-up step of an
// attempt times out, about 25 s of time-outs per attempt.
const milliseconds LINE_NOISE{3 * 25'000};
// From the first poll (whose plan discovery is the last valid answer, or the
// car still answers for up to 4 s after the connect) to the watchdog's
// failure: 10 s, then at most one more /api/live.
const milliseconds WATCHDOG_AFTER_FIRST_POLL{4'000 + 10'000 + 12'000};

const std::vector<FaultCase> CASES = {
    {"latency 20 ms", {.latency_ms = 20}, Expect::connects, "", RESPONSIVE, Then::reads_the_car},
    {"NUL bytes", {.faults = {"nul"}}, Expect::connects, "", RESPONSIVE, Then::reads_the_car},
    {"trickled answers",
     {.faults = {"trickle"}},
     Expect::connects,
     "",
     RESPONSIVE,
     Then::reads_the_car},
    {"split writes",
     {.faults = {"split-writes"}},
     Expect::connects,
     "",
     RESPONSIVE,
     Then::reads_the_car},
    {"garbage bytes",
     {.faults = {"garbage"}},
     Expect::never_a_wrong_vin,
     "",
     LINE_NOISE,
     Then::keeps_answering},
    {"no prompt",
     {.faults = {"no-prompt"}},
     Expect::fails_every_attempt,
     "ELM327 timeout for command AT Z",
     NO_PROMPT},
    // A closed TCP peer is a closed link, not a time-out.
    {"dropped during the VIN",
     {.faults = {"drop-after=1"}},
     Expect::fails_every_attempt,
     "Read failed for 0902: the adapter closed the link",
     VIN_CUT_OFF},
    {"link closed on reset",
     {.faults = {"close-on-reset"}},
     Expect::connects,
     "",
     LINK_CLOSED_ON_RESET,
     Then::reads_the_car},
    {"one fault line per read",
     {.faults = {"error-once=0902+0101+03", "corrupt-once=07"}},
     Expect::connects,
     "",
     RESPONSIVE,
     Then::reads_the_car},
    {"count digit ignored", {.faults = {"ignore-count-digit"}}, Expect::connects, "", RESPONSIVE,
     Then::reads_the_car},
    {"long protocol search",
     {.faults = {"search-ms=6000"}},
     Expect::connects,
     "",
     RESPONSIVE,
     Then::reads_the_car},
    {"silent from the start",
     {.faults = {"silent-after=0"}},
     Expect::fails_every_attempt,
     NO_RESPONSE,
     NEVER_ANSWERS},
    // Six requests at connect (01 00, the VIN, then 09 00 and the ECU
    // names, calibration IDs and CVNs) and three for the live plan (01 00,
    // 01 20, 01 40): the first PID request is cut off.
    {"dropped while polling",
     {.faults = {"drop-after=9"}},
     Expect::connects,
     "",
     RESPONSIVE,
     Then::watchdog_ends_it},
    {"falls silent while polling",
     {.faults = {"silent-after=4"}},
     Expect::connects,
     "",
     RESPONSIVE,
     Then::watchdog_ends_it},
};

struct Observed {
    Json facts;
    ApiReply connect;
    std::vector<EcuPolls> polls;
    ApiReply diagnostics;
    std::vector<ApiReply> live;         // /api/live until it failed
    milliseconds until_live_failed{0};  // from the first poll to the failure's answer
    ApiReply live_after_end;
    ApiReply next_after_end;
    bool server_running_after = false;
    ApiReply adapters_after;
    ApiReply reconnect;
    ApiReply reconnect_same_adapter;
    Status stopped;
};

void poll_until_the_watchdog(ApiClient& api, Observed& seen) {
    using Clock = std::chrono::steady_clock;
    const auto first_poll = Clock::now();
    seen.polls.push_back({"7E8", {api.get("/api/live/next?ecu=7E8")}});
    const auto give_up = first_poll + 2 * scaled(WATCHDOG_AFTER_FIRST_POLL);
    do {
        seen.live.push_back(api.get("/api/live"));
    } while (seen.live.back().ok() && Clock::now() < give_up);
    seen.until_live_failed = std::chrono::duration_cast<milliseconds>(Clock::now() - first_poll);
    seen.live_after_end = api.get("/api/live");
    seen.next_after_end = api.get("/api/live/next?ecu=7E8");
}

void use_the_session(const FaultCase& c, ApiClient& api, Observed& seen) {
    switch (c.then) {
        case Then::nothing:
            break;
        case Then::reads_the_car:
            for (const auto& ecu : classic_ecus(seen.facts))
                seen.polls.push_back(poll_every_pid(api, ecu));
            seen.diagnostics = api.get("/api/diagnostics");
            break;
        case Then::keeps_answering:
            seen.polls.push_back({"7E8", {}});
            for (int i = 0; i < 10; ++i)
                seen.polls.back().replies.push_back(api.get("/api/live/next?ecu=7E8"));
            seen.diagnostics = api.get("/api/diagnostics");
            break;
        case Then::watchdog_ends_it:
            poll_until_the_watchdog(api, seen);
            break;
    }
}

// The server runs in demo mode so that "a new connect afterwards" has a
// healthy adapter to go to whatever the fault did to the simulated one.
Observed run_case(const FaultCase& c) {
    Observed seen;
    auto facts = describe_scenario(c.sim.scenario);
    auto stack = start_stack(c.sim, {.demo = true});
    if (!facts || !stack) {
        seen.stopped = fail(!facts ? facts.error() : stack.error());
        return seen;
    }
    seen.facts = *facts;
    ApiClient& api = stack->api;
    const std::string query = elm327_tcp_session(stack->sim.elm327_endpoint());
    seen.connect = api.get(query);
    if (seen.connect.ok()) use_the_session(c, api, seen);
    seen.server_running_after = stack->server.process().running();
    seen.adapters_after = api.get("/api/adapters");
    seen.reconnect = api.get("/api/session?adapter=elm327_bluetooth&port=OBDII");
    if (c.then == Then::watchdog_ends_it && c.sim.faults.front().starts_with("drop-after"))
        seen.reconnect_same_adapter = api.get(query);
    (void)api.post("/api/session/disconnect");
    seen.stopped = stack->stop();
    return seen;
}

void expect_connect_outcome(const FaultCase& c, const Observed& seen) {
    const ApiReply& reply = seen.connect;
    EXPECT_LE(reply.elapsed, scaled(c.connect_bound)) << reply.describe();
    switch (c.expect) {
        case Expect::connects:
            EXPECT_TRUE(connected_to(reply, seen.facts));
            break;
        case Expect::fails_every_attempt:
            EXPECT_TRUE(failed_on_every_attempt(reply, c.cause, 1));
            break;
        case Expect::never_a_wrong_vin:
            if (reply.ok()) {
                const Json vin = reply.body["vehicle"]["vin"];
                EXPECT_TRUE(vin == seen.facts["vin"] || vin == "UNKNOWNVIN0000000")
                    << "reported a VIN the car does not have: " << vin;
            } else {
                EXPECT_EQ(reply.error(), "ELM327 connection failed") << reply.describe();
            }
            break;
    }
}

void expect_watchdog_end(const Observed& seen) {
    ASSERT_FALSE(seen.live.empty());
    for (std::size_t i = 0; i + 1 < seen.live.size(); ++i) {
        EXPECT_TRUE(seen.live[i].ok()) << "poll " << i << ": " << seen.live[i].describe();
        EXPECT_LE(seen.live[i].elapsed, LIVE_BOUND) << seen.live[i].describe();
    }
    const ApiReply& last = seen.live.back();
    EXPECT_EQ(last.status, 502) << last.describe();
    EXPECT_EQ(last.error(), "Live read failed") << last.describe();
    EXPECT_EQ(last.details(), WATCHDOG_TEXT) << last.describe();
    EXPECT_LE(last.elapsed, LIVE_BOUND);
    EXPECT_GE(seen.until_live_failed, milliseconds(10'000)) << "the watchdog fired early";
    EXPECT_LE(seen.until_live_failed, scaled(WATCHDOG_AFTER_FIRST_POLL));
    // The watchdog ended the session.
    EXPECT_EQ(seen.live_after_end.status, 409) << seen.live_after_end.describe();
    EXPECT_EQ(seen.live_after_end.error(), NO_SESSION);
    EXPECT_EQ(seen.next_after_end.error(), NO_SESSION) << seen.next_after_end.describe();
}

void expect_session_use(const FaultCase& c, const Observed& seen) {
    if (!seen.connect.ok()) return;
    switch (c.then) {
        case Then::nothing:
            break;
        case Then::reads_the_car: {
            const std::vector<Json> ecus = classic_ecus(seen.facts);
            ASSERT_EQ(seen.polls.size(), ecus.size());
            for (std::size_t i = 0; i < ecus.size(); ++i)
                EXPECT_TRUE(every_pid_answered(seen.polls[i], ecus[i], seen.facts));
            EXPECT_TRUE(diagnostics_match(seen.diagnostics, seen.facts));
            break;
        }
        case Then::keeps_answering:
            for (const auto& reply : seen.polls.front().replies)
                EXPECT_LE(reply.elapsed, FIRST_LIVE_NEXT_BOUND) << reply.describe();
            EXPECT_NE(seen.diagnostics.status, 0) << seen.diagnostics.describe();
            EXPECT_LE(seen.diagnostics.elapsed, DIAGNOSTICS_BOUND);
            break;
        case Then::watchdog_ends_it:
            expect_watchdog_end(seen);
            break;
    }
}

TEST(EndToEndFaults, EveryFaultIsAnsweredInTimeAndTheServerCarriesOn) {
    const auto observed = side_by_side(CASES, run_case);
    for (std::size_t i = 0; i < CASES.size(); ++i) {
        const FaultCase& c = CASES[i];
        const Observed& seen = observed[i];
        SCOPED_TRACE(c.name);
        expect_connect_outcome(c, seen);
        expect_session_use(c, seen);
        EXPECT_TRUE(seen.server_running_after);
        EXPECT_TRUE(seen.adapters_after.ok()) << seen.adapters_after.describe();
        EXPECT_TRUE(seen.reconnect.ok()) << seen.reconnect.describe();
        if (seen.reconnect_same_adapter.status != 0) {
            EXPECT_TRUE(connected_to(seen.reconnect_same_adapter, seen.facts))
                << "connect again after the adapter dropped";
        }
        EXPECT_TRUE(succeeded(seen.stopped));
    }
}

// Line noise must never turn into a wrong VIN reported as a success: a noisy
// line drops out of the framing, and a VIN put together from the frames that
// are left ("1VXSD41A5R" with seed 3, "1VX4CCU0100001" with seed 4) is no VIN.
TEST(EndToEndFaults, LineNoiseNeverYieldsAWrongVin) {
    std::vector<int> seeds;
    for (int seed = 1; seed <= 8; ++seed) seeds.push_back(seed);
    const auto replies = side_by_side(seeds, [](int seed) {
        auto stack = start_stack({.faults = {"garbage"}, .seed = seed});
        if (!stack) return ApiReply{.transport_error = stack.error().text};
        ApiReply reply = stack->api.get(elm327_tcp_session(stack->sim.elm327_endpoint()));
        (void)stack->stop();
        return reply;
    });
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE("seed " + std::to_string(seeds[i]));
        const ApiReply& reply = replies[i];
        // A noisy line may fail the connect, but the programs must start and answer.
        EXPECT_NE(reply.status, 0) << reply.describe();
        if (!reply.ok()) continue;
        const Json vin = reply.body["vehicle"]["vin"];
        EXPECT_TRUE(vin == "1VXSD41A5R0100001" || vin == "UNKNOWNVIN0000000") << vin;
    }
}

}  // namespace
}  // namespace vq::e2e
