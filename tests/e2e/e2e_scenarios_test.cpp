// Every simulated car, connected as a user would, compared with the car's own
// facts (`velquist-sim --scenario NAME --describe`).
#include <gtest/gtest.h>

#include "e2e/session_checks.h"
#include "e2e/stack.h"

namespace vq::e2e {
namespace {

using std::chrono::milliseconds;

enum class Adapter { elm327_tcp, bridge_tcp };

enum class Outcome {
    connected,       // the VIN and the responder count of the car's facts
    no_response,     // every attempt: "No OBD, OBDonUDS, or ZEVonUDS response from vehicle"
    budget_used_up,  // "ELM327 connection timeout" after 35 s
};

struct ScenarioCase {
    std::string scenario;
    Adapter adapter;
    Outcome outcome;
    milliseconds bound;  // for the connect request
    std::string why;
};

// Bounds. A responsive car costs the adapter reset and the 1.2 s pause. With
// protocol "auto" a car that does not answer 01 00 costs the ELM327's own
// search (about 3.7 s, K-line initialisations included) before the UDS
// probes, and three attempts are made (one per baud rate, even over TCP). The
// bridge retries each silent probe three times with the 4.2 s probe time-out,
// so a car off its first protocol uses up the 35 s budget within one attempt,
// and the attempt that is running then ends on its own (three probes).
const milliseconds RESPONSIVE{12'000};
const milliseconds SEARCH_FAILS_THEN_UDS{20'000};
const milliseconds THREE_ATTEMPTS_WITHOUT_ANSWER{40'000};
const milliseconds BRIDGE_ONE_SILENT_ATTEMPT{50'000};
const milliseconds BRIDGE_BUDGET{35'000 + 3 * 3 * 4'440 + 5'000};

const std::vector<ScenarioCase> CASES = {
    {"default", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "two CAN ECUs"},
    {"can29", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "the search finds 29-bit CAN"},
    {"can250", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "the search finds 250 kbit/s"},
    {"uds", Adapter::elm327_tcp, Outcome::connected, SEARCH_FAILS_THEN_UDS,
     "silent to 01 00, found by the 22 F8 10 probe, VIN by 22 F8 02"},
    {"kline", Adapter::elm327_tcp, Outcome::no_response, THREE_ATTEMPTS_WITHOUT_ANSWER,
     "the K-line answers 01 00 with headers on (48 6B 10 41 00 ...), which the classic probe "
     "does not take for a 41 00 answer"},
    {"silent", Adapter::elm327_tcp, Outcome::no_response, THREE_ATTEMPTS_WITHOUT_ANSWER,
     "no ECU ever answers"},
    {"many-dtcs", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "two CAN ECUs"},
    {"diesel", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "one CAN ECU"},
    {"uds", Adapter::bridge_tcp, Outcome::connected, BRIDGE_ONE_SILENT_ATTEMPT,
     "the classic probe is retried three times before the UDS probes"},
    {"can29", Adapter::bridge_tcp, Outcome::budget_used_up, BRIDGE_BUDGET,
     "the 11/500 attempt outlasts the budget, so 29/500 is never tried"},
};

struct Observed {
    Json facts;
    std::string endpoint;
    ApiReply connect;
    ApiReply disconnect;
    Status stopped;
};

Observed run_case(const ScenarioCase& c) {
    Observed seen;
    auto facts = describe_scenario(c.scenario);
    if (!facts) {
        seen.stopped = fail(facts.error());
        return seen;
    }
    seen.facts = *facts;
    const bool bridge = c.adapter == Adapter::bridge_tcp;
    auto stack = start_stack({.scenario = c.scenario, .elm327_tcp = !bridge, .bridge_tcp = bridge});
    if (!stack) {
        seen.stopped = fail(stack.error());
        return seen;
    }
    seen.endpoint = bridge ? stack->sim.bridge_endpoint() : stack->sim.elm327_endpoint();
    seen.connect = stack->api.get(bridge ? bridge_tcp_session(seen.endpoint)
                                         : elm327_tcp_session(seen.endpoint));
    seen.disconnect = stack->api.post("/api/session/disconnect");
    seen.stopped = stack->stop();
    return seen;
}

void expect_outcome(const ScenarioCase& c, const Observed& seen) {
    const ApiReply& reply = seen.connect;
    EXPECT_LE(reply.elapsed, scaled(c.bound)) << reply.describe();
    const Json& diagnostics = reply.body["diagnostics"];
    switch (c.outcome) {
        case Outcome::connected:
            EXPECT_TRUE(connected_to(reply, seen.facts));
            EXPECT_EQ(seen.disconnect.body["hadSession"], true) << seen.disconnect.describe();
            break;
        case Outcome::no_response:
            EXPECT_TRUE(failed_on_every_attempt(reply, NO_RESPONSE, 3));
            EXPECT_EQ(diagnostics["portCandidates"], Json::array({seen.endpoint}));
            EXPECT_EQ(diagnostics["protocolCandidates"], Json::array({"auto"}));
            EXPECT_EQ(diagnostics["baudCandidates"], Json::array({"38400", "115200", "9600"}));
            EXPECT_EQ(seen.disconnect.body["hadSession"], false) << seen.disconnect.describe();
            break;
        case Outcome::budget_used_up:
            EXPECT_EQ(reply.status, 502) << reply.describe();
            EXPECT_EQ(reply.error(), "ELM327 connection timeout");
            EXPECT_EQ(reply.details(), "Connection attempts exceeded 35 seconds.");
            ASSERT_TRUE(diagnostics["attempts"].is_array()) << reply.describe();
            EXPECT_EQ(diagnostics["attempts"].back(), "Global handshake timeout exceeded (35s).");
            EXPECT_EQ(diagnostics["protocolCandidates"],
                      Json::array({"iso15765-11-500", "iso15765-29-500", "iso15765-11-250",
                                   "iso15765-29-250"}));
            EXPECT_GE(reply.elapsed, milliseconds(35'000)) << "gave up before the budget";
            break;
    }
}

TEST(EndToEndScenarios, EveryCarConnectsOrFailsAsItsFactsSay) {
    const auto observed = side_by_side(CASES, run_case);
    for (std::size_t i = 0; i < CASES.size(); ++i) {
        const ScenarioCase& c = CASES[i];
        SCOPED_TRACE(c.scenario + (c.adapter == Adapter::bridge_tcp ? " over the CAN bridge" : "") +
                     ": " + c.why);
        EXPECT_TRUE(succeeded(observed[i].stopped));
        expect_outcome(c, observed[i]);
    }
}

}  // namespace
}  // namespace vq::e2e
