// A misbehaving adapter or car, and what the API does about it: every
// request answers within the time-outs on its path, the failure says what the
// connect report or the page expects, the server never crashes or hangs, and
// a new connect works afterwards.
#include <gtest/gtest.h>

#include "e2e/session_checks.h"
#include "e2e/stack.h"

namespace vq::e2e {
namespace {

using std::chrono::milliseconds;

enum class Expect {
    connects,             // as without the fault: the car's VIN and ECUs
    fails_every_attempt,  // each of the three attempts ends with `cause`
    never_a_wrong_vin,    // connects or fails, but a VIN it reports is the car's or unknown
};

struct FaultCase {
    std::string name;
    SimOptions sim;
    Expect expect;
    std::string cause;
    milliseconds connect_bound;
};

// Connect bounds, from the time-outs each path runs into (plus a margin):
// - a responsive adapter: the reset and the 1.2 s pause, no time-out;
// - no prompt ever: "AT Z" times out after 3.4 s plus one 240 ms read, three
//   attempts (one per baud rate, even over TCP);
// - the VIN answer cut off: the connection is gone, reads give nothing until
//   the 3.2 s VIN time-out, three attempts of reset + probe + VIN;
// - a car that never answers: the adapter's own protocol search (about
//   3.7 s) and the UDS probes' NO DATA, three attempts.
const milliseconds RESPONSIVE{12'000};
const milliseconds NO_PROMPT{3 * (3'400 + 240) + 4'000};
const milliseconds VIN_CUT_OFF{3 * (2'000 + 500 + 3'200 + 240) + 6'000};
const milliseconds NEVER_ANSWERS{40'000};
// Garbage may cost any exchange its prompt: at worst every set-up step of an
// attempt times out, about 25 s of time-outs per attempt.
const milliseconds LINE_NOISE{3 * 25'000};

const std::vector<FaultCase> CASES = {
    {"latency 20 ms", {.latency_ms = 20}, Expect::connects, "", RESPONSIVE},
    {"NUL bytes", {.faults = {"nul"}}, Expect::connects, "", RESPONSIVE},
    {"trickled answers", {.faults = {"trickle"}}, Expect::connects, "", RESPONSIVE},
    {"split writes", {.faults = {"split-writes"}}, Expect::connects, "", RESPONSIVE},
    {"garbage bytes", {.faults = {"garbage"}}, Expect::never_a_wrong_vin, "", LINE_NOISE},
    {"no prompt",
     {.faults = {"no-prompt"}},
     Expect::fails_every_attempt,
     "ELM327 timeout for command AT Z",
     NO_PROMPT},
    // A closed TCP peer reads as zero bytes, which is waited out.
    {"dropped during the VIN",
     {.faults = {"drop-after=1"}},
     Expect::fails_every_attempt,
     "ELM327 timeout for command 0902",
     VIN_CUT_OFF},
    {"silent from the start",
     {.faults = {"silent-after=0"}},
     Expect::fails_every_attempt,
     NO_RESPONSE,
     NEVER_ANSWERS},
};

struct Observed {
    Json facts;
    ApiReply connect;
    bool server_running_after = false;
    ApiReply adapters_after;
    ApiReply reconnect;
    Status stopped;
};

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
    seen.connect = api.get(elm327_tcp_session(stack->sim.elm327_endpoint()));
    seen.server_running_after = stack->server.process().running();
    seen.adapters_after = api.get("/api/adapters");
    seen.reconnect = api.get("/api/session?adapter=elm327_bluetooth&port=OBDII");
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
            EXPECT_TRUE(failed_on_every_attempt(reply, c.cause, 3));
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

TEST(EndToEndFaults, EveryFaultIsAnsweredInTimeAndTheServerCarriesOn) {
    const auto observed = side_by_side(CASES, run_case);
    for (std::size_t i = 0; i < CASES.size(); ++i) {
        const FaultCase& c = CASES[i];
        const Observed& seen = observed[i];
        SCOPED_TRACE(c.name);
        expect_connect_outcome(c, seen);
        EXPECT_TRUE(seen.server_running_after);
        EXPECT_TRUE(seen.adapters_after.ok()) << seen.adapters_after.describe();
        EXPECT_TRUE(seen.reconnect.ok()) << seen.reconnect.describe();
        EXPECT_TRUE(succeeded(seen.stopped));
    }
}

}  // namespace
}  // namespace vq::e2e
