// Every simulated car, connected and used as the page uses it, compared with
// the car's own facts (`velquist-sim --scenario NAME --describe`).
#include <gtest/gtest.h>

#include <map>

#include "e2e/session_checks.h"
#include "e2e/stack.h"
#include "e2e/vehicle_checks.h"

namespace vq::e2e {
namespace {

using std::chrono::milliseconds;

enum class Adapter { elm327_tcp, bridge_tcp };

enum class Outcome {
    connected,    // the VIN and the responder count of the car's facts
    no_response,  // every attempt: "No OBD, OBDonUDS, or ZEVonUDS response from vehicle"
};

struct ScenarioCase {
    std::string scenario;
    Adapter adapter;
    Outcome outcome;
    milliseconds bound;  // for the connect request
    std::string why;
    // Read the car after connecting. Not over the bridge: the ELM327 rows read
    // the same cars already.
    bool use_session = true;
};

// Bounds. A responsive car costs the adapter reset and the 1.2 s pause. With
// protocol "auto" a car that does not answer 01 00 costs the ELM327's own
// search (about 3.7 s, K-line initialisations included) before the UDS
// probes, and three attempts are made (one per baud rate, even over TCP). The
// bridge tries each silent probe three times, a read time-out each, so every
// CAN set-up that the car does not answer costs it about three seconds.
const milliseconds RESPONSIVE{12'000};
// The search reaches the K-line after the CAN and J1850 tries; a 5-baud
// initialisation takes about 2.4 s, and a fast one follows a failed 5-baud one.
const milliseconds NON_CAN_SEARCH{16'000};
const milliseconds SEARCH_FAILS_THEN_UDS{20'000};
const milliseconds THREE_ATTEMPTS_WITHOUT_ANSWER{40'000};
const milliseconds BRIDGE_ESCALATES{15'000};

const std::vector<ScenarioCase> CASES = {
    {"default", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "two CAN ECUs"},
    {"can29", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "the search finds 29-bit CAN"},
    {"can250", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "the search finds 250 kbit/s"},
    {"uds", Adapter::elm327_tcp, Outcome::connected, SEARCH_FAILS_THEN_UDS,
     "silent to 01 00, found by the 22 F8 10 probe, VIN by 22 F8 02, read over UDS"},
    {"uds29", Adapter::elm327_tcp, Outcome::connected, SEARCH_FAILS_THEN_UDS,
     "OBD on UDS on 29-bit CAN"},
    {"uds-both", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE,
     "answers the classic services and UDS: read the classic way"},
    {"kline", Adapter::elm327_tcp, Outcome::connected, NON_CAN_SEARCH,
     "ISO 9141-2: lines of header, data and sum (48 6B 10 41 00 ...), found by the search"},
    {"kwp", Adapter::elm327_tcp, Outcome::connected, NON_CAN_SEARCH,
     "ISO 14230-4 fast initialisation, the ECU at address 11"},
    {"kwp-5baud", Adapter::elm327_tcp, Outcome::connected, NON_CAN_SEARCH,
     "ISO 14230-4 5-baud initialisation, no codes"},
    {"j1850-pwm", Adapter::elm327_tcp, Outcome::connected, NON_CAN_SEARCH,
     "two J1850 PWM ECUs, lines closed by a CRC-8"},
    {"j1850-vpw", Adapter::elm327_tcp, Outcome::connected, NON_CAN_SEARCH, "one J1850 VPW ECU"},
    {"silent", Adapter::elm327_tcp, Outcome::no_response, THREE_ATTEMPTS_WITHOUT_ANSWER,
     "no ECU ever answers"},
    {"many-dtcs", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "two CAN ECUs"},
    {"diesel", Adapter::elm327_tcp, Outcome::connected, RESPONSIVE, "one CAN ECU"},
    {"uds", Adapter::bridge_tcp, Outcome::connected, BRIDGE_ESCALATES,
     "the classic probe is retried three times before the UDS probes; read over UDS"},
    {"uds29", Adapter::bridge_tcp, Outcome::connected, BRIDGE_ESCALATES,
     "OBD on UDS on 29-bit CAN, read over UDS"},
    {"uds-both", Adapter::bridge_tcp, Outcome::connected, BRIDGE_ESCALATES,
     "answers the classic services and UDS: read the classic way", false},
    {"can29", Adapter::bridge_tcp, Outcome::connected, BRIDGE_ESCALATES,
     "11/500 stays silent, 29/500 answers", false},
    {"can250", Adapter::bridge_tcp, Outcome::connected, BRIDGE_ESCALATES,
     "11/500 and 29/500 stay silent, 11/250 answers", false},
};

const char* const PAGES[] = {"01", "02", "03", "07", "09", "0A", "0B"};

struct Observed {
    Json facts;
    std::string endpoint;
    ApiReply connect;
    std::vector<EcuPolls> polls;  // one entry per ECU read
    ApiReply snapshot;
    ApiReply diagnostics;
    std::map<std::string, ApiReply> pages;
    ApiReply clear;
    ApiReply diagnostics_after_clear;
    ApiReply stored_after_clear;
    ApiReply disconnect;
    ApiReply reconnect;
    Status stopped;
};

// What the page does after a connect: live values of every ECU (the
// incremental route, then a full snapshot), the diagnostics view, every mode
// page, a clear and the diagnostics view again, disconnect and connect again.
void use_the_session(ApiClient& api, const std::string& connect_query, Observed& seen) {
    for (const auto& ecu : read_ecus(seen.facts)) seen.polls.push_back(poll_every_pid(api, ecu));
    seen.snapshot = api.get("/api/live");
    seen.diagnostics = api.get("/api/diagnostics");
    for (const char* page : PAGES) seen.pages[page] = api.get(std::string("/api/mode/") + page);
    seen.clear = api.post("/api/mode/04/clear");
    seen.diagnostics_after_clear = api.get("/api/diagnostics");
    seen.stored_after_clear = api.get("/api/mode/03");
    seen.disconnect = api.post("/api/session/disconnect");
    seen.reconnect = api.get(connect_query);
}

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
    const std::string query =
        bridge ? bridge_tcp_session(seen.endpoint) : elm327_tcp_session(seen.endpoint);
    seen.connect = stack->api.get(query);
    if (seen.connect.ok() && c.use_session) use_the_session(stack->api, query, seen);
    (void)stack->api.post("/api/session/disconnect");
    seen.stopped = stack->stop();
    return seen;
}

void expect_failed_connect(const Observed& seen) {
    const ApiReply& reply = seen.connect;
    const Json& diagnostics = reply.body["diagnostics"];
    // Over TCP there is no baud rate to try: one protocol, one attempt.
    EXPECT_TRUE(failed_on_every_attempt(reply, NO_RESPONSE, 1));
    EXPECT_EQ(diagnostics["portCandidates"], Json::array({seen.endpoint}));
    EXPECT_EQ(diagnostics["protocolCandidates"], Json::array({"auto"}));
    EXPECT_EQ(diagnostics["baudCandidates"], Json::array({"38400"}));
}

void expect_snapshot(const ApiReply& reply, const Json& facts) {
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_LE(reply.elapsed, LIVE_BOUND);
    const std::vector<Json> ecus = read_ecus(facts);
    const Json& listed = reply.body["ecus"];
    ASSERT_EQ(listed.size(), ecus.size()) << reply.describe();
    Json all_supported = Json::array();
    for (std::size_t i = 0; i < ecus.size(); ++i) {
        SCOPED_TRACE(ecus[i]["address"].get<std::string>());
        EXPECT_EQ(listed[i]["address"], ecus[i]["address"]);
        // No live row is a range map: the supported list is the live codes.
        EXPECT_EQ(listed[i]["supportedPids"], Json(live_codes(ecus[i])));
        // Every live PID was polled before, so the snapshot shows a value for each.
        Json ids = Json::array();
        for (const auto& row : listed[i]["pids"]) {
            ids.push_back(row["id"]);
            EXPECT_FALSE(row.value("missing", false)) << row;
        }
        EXPECT_EQ(ids, Json(live_codes(ecus[i])));
        for (const auto& code : live_codes(ecus[i])) all_supported.push_back(code);
    }
    EXPECT_EQ(reply.body["supportedPids"], all_supported);
    EXPECT_EQ(reply.body["obd"]["applicationProtocol"],
              read_over_uds(facts) ? "OBDonUDS or ZEVonUDS" : "OBD");
    // The simulated engine is running: the adapter reads about 14.2 V.
    const double volts = reply.body["adapter"]["busVoltage"].get<double>();
    EXPECT_GT(volts, 13.0);
    EXPECT_LT(volts, 15.0);
}

void expect_pages(const Observed& seen, const Json& facts) {
    const std::vector<Json> ecus = read_ecus(facts);
    const bool over_uds = read_over_uds(facts);
    const auto page = [&](const char* mode) -> const ApiReply& { return seen.pages.at(mode); };
    for (const char* mode : PAGES) {
        EXPECT_TRUE(page(mode).ok()) << mode << ": " << page(mode).describe();
        EXPECT_LE(page(mode).elapsed, LIVE_BOUND) << mode;
    }
    EXPECT_EQ(page("01").body["ecus"].size(), ecus.size()) << page("01").describe();
    EXPECT_EQ(page("02").body["frame"]["dtc"], "Unavailable") << page("02").describe();
    EXPECT_EQ(described_codes(page("03").body["dtcs"]), merged_codes(ecus, "confirmed", over_uds));
    EXPECT_EQ(described_codes(page("07").body["dtcs"]), merged_codes(ecus, "pending", over_uds));
    EXPECT_EQ(described_codes(page("0A").body["dtcs"]), merged_codes(ecus, "permanent", over_uds));
    EXPECT_EQ(page("09").body["vehicle"]["vin"], facts["vin"]);
    EXPECT_EQ(page("0B").body, (Json{{"error", "Unsupported J1979 mode"}}));
}

// The simulated engine idles at about 760 rpm and stays below 4000 on its
// drive cycle.
void expect_engine_speed(const EcuPolls& polls) {
    for (const auto& reply : polls.replies)
        for (const auto& row : reply.body["pids"])
            if (row["id"] == "010C") {
                ASSERT_TRUE(row["value"].is_number_integer()) << row;
                EXPECT_GE(row["value"].get<int>(), 600) << row;
                EXPECT_LE(row["value"].get<int>(), 4500) << row;
                EXPECT_EQ(row["unit"], "rpm");
                return;
            }
    ADD_FAILURE() << polls.address << " gave no engine speed";
}

// The session against the car's facts, the same whether the car is read the
// classic way or over UDS (then its codes carry their failure types).
void expect_read_session(const Observed& seen) {
    const Json& facts = seen.facts;
    const std::vector<Json> ecus = read_ecus(facts);
    ASSERT_EQ(seen.polls.size(), ecus.size());
    for (std::size_t i = 0; i < ecus.size(); ++i)
        EXPECT_TRUE(every_pid_answered(seen.polls[i], ecus[i], facts));
    expect_engine_speed(seen.polls.front());
    expect_snapshot(seen.snapshot, facts);
    EXPECT_TRUE(diagnostics_match(seen.diagnostics, facts));
    expect_pages(seen, facts);

    EXPECT_EQ(seen.clear.body, (Json{{"acknowledged", addresses(ecus)},
                                     {"message", "Emission-related DTCs cleared."},
                                     {"ok", true},
                                     {"refused", Json::array()}}))
        << seen.clear.describe();
    EXPECT_LE(seen.clear.elapsed, ONE_SERVICE_BOUND);
    EXPECT_TRUE(diagnostics_match(seen.diagnostics_after_clear, after_clear(facts)));
    EXPECT_EQ(seen.stored_after_clear.body["dtcs"], Json::array())
        << seen.stored_after_clear.describe();
}

void expect_outcome(const ScenarioCase& c, const Observed& seen) {
    EXPECT_LE(seen.connect.elapsed, scaled(c.bound)) << seen.connect.describe();
    if (c.outcome != Outcome::connected) {
        expect_failed_connect(seen);
        return;
    }
    ASSERT_TRUE(connected_to(seen.connect, seen.facts));
    if (!c.use_session) return;
    expect_read_session(seen);
    EXPECT_EQ(seen.disconnect.body["hadSession"], true) << seen.disconnect.describe();
    EXPECT_TRUE(connected_to(seen.reconnect, seen.facts)) << "reconnect";
}

TEST(EndToEndScenarios, EveryCarIsConnectedAndReadAsItsFactsSay) {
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
