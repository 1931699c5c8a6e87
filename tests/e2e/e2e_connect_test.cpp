// Connect, read, disconnect and reconnect over every real transport: loopback
// TCP to the ELM327 and the CAN bridge, the ELM327 on a pseudo-terminal opened
// as a serial port, and the Bluetooth names that `serve --demo` simulates.
#include <gtest/gtest.h>

#include "e2e/session_checks.h"
#include "e2e/stack.h"
#include "e2e/vehicle_checks.h"

namespace vq::e2e {
namespace {

using std::chrono::milliseconds;

// The adapter reset (800 ms to the banner) and the 1.2 s pause after it make
// up most of a connect to a responsive adapter; no time-out is ever reached.
const milliseconds RESPONSIVE_CONNECT_BOUND = scaled(milliseconds(12'000));

Json facts_of(const std::string& scenario) {
    auto facts = describe_scenario(scenario);
    EXPECT_TRUE(facts) << facts.error();
    return facts ? *facts : Json::object();
}

// Every vehicle route answers 409 without a session, in its own form.
void expect_no_session(ApiClient& api) {
    for (const ApiReply& plain : {api.get("/api/live"), api.get("/api/live/next?ecu=7E8"),
                                  api.post("/api/mode/04/clear")}) {
        EXPECT_EQ(plain.status, 409) << plain.describe();
        EXPECT_EQ(plain.error(), NO_SESSION) << plain.describe();
    }
    const std::pair<const char*, const char*> titled[] = {
        {"/api/diagnostics", "Diagnostics read failed"},
        {"/api/raw/scan", "Raw scan failed"},
        {"/api/mode/01", "Mode read failed"},
    };
    for (const auto& [path, title] : titled) {
        const ApiReply reply = api.get(path);
        EXPECT_EQ(reply.status, 409) << reply.describe();
        EXPECT_EQ(reply.error(), title) << reply.describe();
        EXPECT_EQ(reply.details(), NO_SESSION) << reply.describe();
    }
}

void expect_disconnect(ApiClient& api, bool had_session) {
    const ApiReply reply = api.post("/api/session/disconnect");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.body, (Json{{"connected", false}, {"hadSession", had_session}, {"ok", true}}));
}

TEST(EndToEndConnect, EveryTransportReachesTheSameCarAndDisconnects) {
    const Json facts = facts_of("default");
    auto stack = start_stack({.bridge_tcp = true, .pty = true});
    ASSERT_TRUE(stack) << stack.error();
    ApiClient& api = stack->api;
    expect_no_session(api);
    expect_disconnect(api, false);

    struct Route {
        std::string name, query, transport, source;
    };
    const Route routes[] = {
        {"ELM327 over TCP", elm327_tcp_session(stack->sim.elm327_endpoint()), "ethernet", "ELM327"},
        {"ELM327 on a serial port", elm327_serial_session(stack->sim.pty_path()), "usb", "ELM327"},
        {"CAN bridge over TCP", bridge_tcp_session(stack->sim.bridge_endpoint()), "ethernet",
         "PiCAN2 Bridge"},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        const ApiReply connect = api.get(route.query);
        EXPECT_TRUE(connected_to(connect, facts));
        EXPECT_LE(connect.elapsed, RESPONSIVE_CONNECT_BOUND);
        EXPECT_EQ(connect.body["connection"]["transport"]["id"], route.transport);
        EXPECT_EQ(connect.body["live"]["adapter"]["source"], route.source);
        // Live values on both routes and the diagnostics view through this transport.
        for (const auto& ecu : classic_ecus(facts))
            EXPECT_TRUE(every_pid_answered(poll_every_pid(api, ecu), ecu, facts));
        const ApiReply snapshot = api.get("/api/live");
        EXPECT_TRUE(snapshot.ok()) << snapshot.describe();
        EXPECT_EQ(snapshot.body["adapter"]["source"], route.source);
        EXPECT_TRUE(diagnostics_match(api.get("/api/diagnostics"), facts));
        expect_disconnect(api, true);
        expect_disconnect(api, false);
        expect_no_session(api);
    }
    EXPECT_TRUE(succeeded(stack->stop()));
}

TEST(EndToEndConnect, ABusySerialPortIsRefusedAndANewConnectReplacesTheSession) {
    const Json facts = facts_of("default");
    auto stack = start_stack({.bridge_tcp = true, .pty = true});
    ASSERT_TRUE(stack) << stack.error();
    ApiClient& api = stack->api;
    const std::string serial = elm327_serial_session(stack->sim.pty_path());

    ASSERT_TRUE(connected_to(api.get(serial), facts));
    // The session holds the port exclusively: a second open of it fails on
    // every baud rate, and the open session is left as it was.
    const ApiReply busy = api.get(serial);
    EXPECT_EQ(busy.status, 502) << busy.describe();
    EXPECT_EQ(busy.body["diagnostics"]["attempts"].size(), 3u) << busy.describe();
    for (const auto& attempt : busy.body["diagnostics"]["attempts"])
        EXPECT_NE(attempt.get<std::string>().find("busy"), std::string::npos) << attempt;
    EXPECT_LE(busy.elapsed, scaled(milliseconds(3'000))) << "a busy port needs no time-out";

    // A connect elsewhere replaces the session and releases the serial port.
    EXPECT_TRUE(connected_to(api.get(bridge_tcp_session(stack->sim.bridge_endpoint())), facts));
    EXPECT_TRUE(connected_to(api.get(serial), facts));
    expect_disconnect(api, true);
    EXPECT_TRUE(succeeded(stack->stop()));
}

TEST(EndToEndConnect, DemoModeConnectsThroughTheSimulatedDevices) {
    const Json facts = facts_of("default");
    auto server = ServerProcess::start({.demo = true});
    ASSERT_TRUE(server) << server.error();
    ApiClient api(server->port());

    struct Route {
        std::string name, query, source;
    };
    const Route routes[] = {
        {"the page's defaults: first serial port", "/api/session", "ELM327"},
        {"Bluetooth ELM327 by name", "/api/session?adapter=elm327_bluetooth&port=OBDII", "ELM327"},
        {"Bluetooth CAN bridge", "/api/session?adapter=pican2", "PiCAN2 Bridge"},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        const ApiReply connect = api.get(route.query);
        EXPECT_TRUE(connected_to(connect, facts));
        EXPECT_LE(connect.elapsed, RESPONSIVE_CONNECT_BOUND);
        EXPECT_EQ(connect.body["live"]["adapter"]["source"], route.source);
    }
    expect_disconnect(api, true);
    api.close();
    EXPECT_TRUE(succeeded(stop_cleanly(server->process(), "velquist serve")));
}

}  // namespace
}  // namespace vq::e2e
