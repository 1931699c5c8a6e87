// Every route's answer on a few cars, kept in tests/e2e/golden/ and compared
// member by member, so that a change in the backend's shape cannot change
// what the page receives unnoticed. The simulated cars run with a fixed car
// time (every value is that of one moment of the drive), so the answers are
// the same on every run; only time stamps, durations and the simulator's port
// are masked. VQ_GOLDEN_UPDATE=1 writes the files anew from this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/stack.h"
#include "e2e/vehicle_checks.h"

namespace vq::e2e {
namespace {

struct Request {
    std::string method;
    std::string path;
};

struct GoldenCase {
    std::string name;  // of the golden file
    SimOptions sim;
    bool bridge = false;
};

// Members whose values depend on when the request ran, not on what it asked.
bool is_time_member(const std::string& key) {
    static const char* const TIME_KEYS[] = {"timestamp", "elapsedMs", "durationMs", "connectedAt",
                                            "time",      "lastSeen",  "updatedAt"};
    for (const char* time_key : TIME_KEYS)
        if (key == time_key) return true;
    return false;
}

Json masked(const Json& value, const std::string& endpoint) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : value.items())
            out[key] = is_time_member(key) ? Json("<time>") : masked(member, endpoint);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(masked(item, endpoint));
        return out;
    }
    if (value.is_string() && !endpoint.empty()) {
        std::string text = value.get<std::string>();
        for (auto at = text.find(endpoint); at != std::string::npos; at = text.find(endpoint, at))
            text.replace(at, endpoint.size(), "<endpoint>");
        return text;
    }
    return value;
}

// The paths where `expected` and `actual` differ, "/"-joined as JSON pointers.
void collect_differences(const Json& expected, const Json& actual, const std::string& at,
                         std::vector<std::string>& out) {
    if (expected.is_object() && actual.is_object()) {
        for (const auto& [key, member] : expected.items()) {
            if (!actual.contains(key))
                out.push_back(at + "/" + key + ": missing, expected " + member.dump());
            else
                collect_differences(member, actual[key], at + "/" + key, out);
        }
        for (const auto& [key, member] : actual.items())
            if (!expected.contains(key))
                out.push_back(at + "/" + key + ": unexpected " + member.dump());
        return;
    }
    if (expected.is_array() && actual.is_array() && expected.size() == actual.size()) {
        for (std::size_t i = 0; i < expected.size(); ++i)
            collect_differences(expected[i], actual[i], at + "/" + std::to_string(i), out);
        return;
    }
    if (expected != actual)
        out.push_back(at + ": expected " + expected.dump() + ", got " + actual.dump());
}

std::vector<Request> requests_without_session() {
    return {{"GET", "/api/live"},
            {"GET", "/api/live/next?ecu=7E8"},
            {"GET", "/api/diagnostics"},
            {"GET", "/api/mode/01"},
            {"GET", "/api/raw/scan"},
            {"POST", "/api/mode/04/clear"},
            {"POST", "/api/session/disconnect"}};
}

// What the page asks of a connected car, in the page's order, then the
// clear and what it changed.
std::vector<Request> requests_of_a_session(const std::string& connect, const std::string& ecu) {
    std::vector<Request> requests{{"GET", connect}, {"GET", "/api/live"}};
    for (int i = 0; i < 3; ++i) requests.push_back({"GET", "/api/live/next?ecu=" + ecu});
    requests.push_back({"GET", "/api/diagnostics"});
    for (const char* page : {"01", "02", "03", "07", "09", "0A"})
        requests.push_back({"GET", std::string("/api/mode/") + page});
    requests.push_back({"GET", "/api/raw/scan"});
    requests.push_back({"POST", "/api/mode/04/clear"});
    requests.push_back({"GET", "/api/diagnostics"});
    requests.push_back({"POST", "/api/session/disconnect"});
    requests.push_back({"GET", "/api/live"});
    return requests;
}

Json record(ApiClient& api, const std::vector<Request>& requests, const std::string& endpoint) {
    Json records = Json::array();
    for (const auto& request : requests) {
        ApiReply reply = request.method == "GET" ? api.get(request.path) : api.post(request.path);
        Json body = reply.body.is_null() ? Json(reply.text) : reply.body;
        records.push_back({{"request", masked(request.method + " " + request.path, endpoint)},
                           {"status", reply.status},
                           {"body", masked(body, endpoint)}});
    }
    return records;
}

std::string golden_path(const std::string& name) {
    return std::string(VQ_GOLDEN_DIR) + "/" + name + ".json";
}

// What differs from the golden file, one request a paragraph; "" when nothing.
std::string differences_from_golden(const std::string& name, const Json& actual) {
    const std::string path = golden_path(name);
    const char* update = std::getenv("VQ_GOLDEN_UPDATE");
    if (update && std::string(update) == "1") {
        std::ofstream(path) << actual.dump(2) << "\n";
        return "";
    }
    std::ifstream file(path);
    if (!file) return "no golden file " + path + " (VQ_GOLDEN_UPDATE=1 writes it)";
    std::stringstream text;
    text << file.rdbuf();
    const Json expected = Json::parse(text.str());
    if (expected.size() != actual.size()) return name + ": a different number of requests";
    std::string listed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::vector<std::string> differences;
        collect_differences(expected[i], actual[i], "", differences);
        if (differences.empty()) continue;
        listed += "\n" + name + ", " + expected[i]["request"].get<std::string>() + ":";
        for (const auto& difference : differences) listed += "\n  " + difference;
    }
    return listed;
}

void compare_with_golden(const std::string& name, const Json& actual) {
    const std::string differences = differences_from_golden(name, actual);
    EXPECT_TRUE(differences.empty()) << differences;
}

const std::vector<GoldenCase> CASES = {
    {"default", {.scenario = "default", .faults = {"car-time=75"}}},
    {"many-dtcs", {.scenario = "many-dtcs", .faults = {"car-time=30"}}},
    {"diesel", {.scenario = "diesel", .faults = {"car-time=100"}}},
    {"uds", {.scenario = "uds", .faults = {"car-time=20"}}},
    {"kline", {.scenario = "kline", .faults = {"car-time=40"}}},
    {"j1850-pwm", {.scenario = "j1850-pwm", .faults = {"car-time=40"}}},
    {"can29-bridge",
     {.scenario = "can29", .faults = {"car-time=60"}, .elm327_tcp = false, .bridge_tcp = true},
     true},
};

Result<Json> record_case(const GoldenCase& c) {
    auto facts = describe_scenario(c.sim.scenario);
    if (!facts) return std::unexpected(facts.error());
    // A UDS-only car has no classic ECU: it is read over UDS.
    const Json first_ecu = read_ecus(*facts).at(0);
    auto stack = start_stack(c.sim);
    if (!stack) return std::unexpected(stack.error());
    const std::string endpoint =
        c.bridge ? stack->sim.bridge_endpoint() : stack->sim.elm327_endpoint();
    const std::string connect =
        c.bridge ? bridge_tcp_session(endpoint) : elm327_tcp_session(endpoint);
    Json records = record(stack->api, requests_without_session(), endpoint);
    const std::string ecu = first_ecu["address"].get<std::string>();
    for (auto& item : record(stack->api, requests_of_a_session(connect, ecu), endpoint))
        records.push_back(std::move(item));
    if (auto stopped = stack->stop(); !stopped) return std::unexpected(stopped.error());
    return records;
}

// The cars run side by side. On a loaded machine a simulated ECU can answer
// later than an adapter waits for a further answer (the CAN bridge waits
// 12 ms), so a car that differs is recorded once more on its own; a real
// change differs both times.
TEST(Golden, EveryRouteAnswersAsRecorded) {
    auto outcomes = side_by_side(CASES, record_case);
    for (std::size_t i = 0; i < CASES.size(); ++i) {
        ASSERT_TRUE(outcomes[i]) << CASES[i].name << ": " << outcomes[i].error();
        if (differences_from_golden(CASES[i].name, *outcomes[i]).empty()) continue;
        auto again = record_case(CASES[i]);
        ASSERT_TRUE(again) << CASES[i].name << ": " << again.error();
        compare_with_golden(CASES[i].name, *again);
    }
}

// The demo car of `velquist serve --demo` runs on the real clock, so its live
// values move; what it lists and how it connects is compared whole.
TEST(Golden, TheDemoAnswersAsRecorded) {
    auto server = ServerProcess::start({.demo = true});
    ASSERT_TRUE(server) << server.error();
    ApiClient api(server->port());
    const Json records = record(api, {{"GET", "/api/app-info"}, {"GET", "/api/adapters"}}, "");
    api.close();
    ASSERT_TRUE(stop_cleanly(server->process(), "velquist serve"));
    compare_with_golden("demo", records);
}

}  // namespace
}  // namespace vq::e2e
