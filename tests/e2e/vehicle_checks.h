#pragma once
// What the data routes must say about a car, checked against the simulated
// car's own facts (`velquist-sim --describe`): which ECUs answer and which
// PIDs they support, the MIL and the trouble codes, and what a clear leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "e2e/api_client.h"
#include "e2e/programs.h"

namespace vq::e2e {

// Request bounds from the time-outs on each route's path, one 240 ms read
// past each time-out, plus a margin:
// - /api/live/next: "AT SH" (900 ms) and the PID (650 ms);
// - the first poll of a session also discovers the plan: up to eight
//   supported-PID ranges of 2600 ms;
// - /api/live: "AT SH" (900 ms), the PID (2200 ms) and the supply voltage
//   ("AT RV" 2200 ms, at worst "AT H1" 1800 ms and 0142 2200 ms);
// - /api/diagnostics: 0101 and the three trouble-code services, 3000 ms each;
//   with a stored code also the freeze frames, which the simulated ECUs
//   answer at once (the bound covers their first, longest read; over UDS
//   that read also asks each value's length once);
// - the trouble-code pages one service (3000 ms), the clear "04" (2800 ms).
inline const std::chrono::milliseconds LIVE_NEXT_BOUND = scaled(std::chrono::milliseconds(4'000));
inline const std::chrono::milliseconds PLAN_DISCOVERY = std::chrono::milliseconds(8 * 2'840);
inline const std::chrono::milliseconds FIRST_LIVE_NEXT_BOUND =
    scaled(std::chrono::milliseconds(4'000) + PLAN_DISCOVERY);
inline const std::chrono::milliseconds LIVE_BOUND = scaled(std::chrono::milliseconds(12'000));
inline const std::chrono::milliseconds FIRST_LIVE_BOUND =
    scaled(std::chrono::milliseconds(12'000) + PLAN_DISCOVERY);
inline const std::chrono::milliseconds DIAGNOSTICS_BOUND =
    scaled(std::chrono::milliseconds(16'000));
inline const std::chrono::milliseconds ONE_SERVICE_BOUND = scaled(std::chrono::milliseconds(5'000));

inline constexpr const char* WATCHDOG_TEXT =
    "ECU_RESPONSE_TIMEOUT: No valid ECU response for 10 seconds; session disconnected.";

// ---------------------------------------------------------------- the facts

inline std::vector<Json> classic_ecus(const Json& facts) {
    std::vector<Json> ecus;
    for (const auto& ecu : facts["ecus"])
        if (ecu["classicObd"].get<bool>()) ecus.push_back(ecu);
    std::sort(ecus.begin(), ecus.end(),
              [](const Json& a, const Json& b) { return a["address"] < b["address"]; });
    return ecus;
}

// A car without a classic ECU is read over UDS (a car that speaks both is
// read the classic way).
inline bool read_over_uds(const Json& facts) {
    return classic_ecus(facts).empty();
}

// The ECUs the backend reads, by address: the classic ones, or on a car
// read over UDS its UDS ECUs.
inline std::vector<Json> read_ecus(const Json& facts) {
    if (!read_over_uds(facts)) return classic_ecus(facts);
    std::vector<Json> ecus;
    for (const auto& ecu : facts["ecus"])
        if (ecu.value("uds", false)) ecus.push_back(ecu);
    std::sort(ecus.begin(), ecus.end(),
              [](const Json& a, const Json& b) { return a["address"] < b["address"]; });
    return ecus;
}

inline Json addresses(const std::vector<Json>& ecus) {
    Json list = Json::array();
    for (const auto& ecu : ecus) list.push_back(ecu["address"]);
    return list;
}

// A range map (0100, 0120 ... 01E0): how the plan is found, never a live value.
inline bool is_range_map(const std::string& code) {
    return code.size() == 4 && std::string("02468ACE").find(code[2]) != std::string::npos &&
           code[3] == '0';
}

// The PID codes an ECU reports: a UDS-only ECU reports them as identifiers
// (F40C is 010C; the F8xx identifiers are no PIDs).
inline std::vector<std::string> reported_codes(const Json& ecu) {
    if (ecu.value("classicObd", false) || !ecu.contains("supportedDids"))
        return ecu["supportedPids"].get<std::vector<std::string>>();
    std::vector<std::string> codes;
    for (const auto& did : ecu["supportedDids"].get<std::vector<std::string>>())
        if (did.starts_with("F4")) codes.push_back("01" + did.substr(2));
    return codes;
}

// The PIDs an ECU is polled for: every one it reports but the range maps.
inline std::set<std::string> live_codes(const Json& ecu) {
    std::set<std::string> codes;
    for (const auto& code : reported_codes(ecu))
        if (!is_range_map(code)) codes.insert(code);
    return codes;
}

inline bool has_text(const Json& item, const char* member) {
    return item.contains(member) && item[member].is_string() &&
           !item[member].get<std::string>().empty();
}

// The codes of an answer's list, with the failure type where the entry has
// one ("P0133-26"); an entry without its description (or a failure type
// without its text) shows as "<code> without a description", so that a
// comparison with the car fails.
inline Json described_codes(const Json& list) {
    Json codes = Json::array();
    for (const auto& item : list) {
        std::string code = item.value("code", "");
        const bool typed = item.contains("failureType");
        if (typed) code.append("-").append(item["failureType"].get<std::string>());
        const bool described =
            has_text(item, "description") && (!typed || has_text(item, "failureTypeText"));
        codes.push_back(described ? code : code + " without a description");
    }
    return codes;
}

inline Json sorted_codes(const Json& list) {
    std::vector<std::string> codes = list.get<std::vector<std::string>>();
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// An ECU's codes of a kind ("confirmed", "pending", "permanent") as the
// backend lists them: read over UDS, each with its failure type.
inline Json listed_codes(const Json& ecu, const char* kind, bool over_uds) {
    Json codes = Json::array();
    for (const auto& code : ecu[kind]) {
        const std::string text = code.get<std::string>();
        codes.push_back(over_uds ? text + "-" + ecu["failureTypes"][text].get<std::string>()
                                 : text);
    }
    return sorted_codes(codes);
}

// One list of a kind over all ECUs.
inline Json merged_codes(const std::vector<Json>& ecus, const char* kind, bool over_uds = false) {
    Json all = Json::array();
    for (const auto& ecu : ecus)
        for (const auto& code : listed_codes(ecu, kind, over_uds)) all.push_back(code);
    return sorted_codes(all);
}

// Byte A of the ECU's PID 01 answer: MIL in bit 7, the stored-code count below.
inline int monitor_byte_a(const Json& ecu) {
    return std::stoi(ecu["monitorStatus"].get<std::string>().substr(0, 2), nullptr, 16);
}

// --------------------------------------------------------------- the routes

// Polls /api/live/next for one ECU until every PID of its live list has
// given a value (the query cursor is shared with the other ECUs and routes,
// so the order is not fixed), at most three rounds. A poll may come back
// without a row when the ECU missed the 650 ms window, which a busy machine
// can cause; a PID that never gives a value in three rounds is a fault.
struct EcuPolls {
    std::string address;
    std::vector<ApiReply> replies;
};

inline std::set<std::string> answered_pids(const std::vector<ApiReply>& replies) {
    std::set<std::string> answered;
    for (const auto& reply : replies)
        for (const auto& row : reply.body["pids"])
            if (row["id"].is_string()) answered.insert(row["id"].get<std::string>());
    return answered;
}

inline EcuPolls poll_every_pid(ApiClient& api, const Json& ecu) {
    EcuPolls polls{ecu["address"].get<std::string>(), {}};
    const std::set<std::string> wanted = live_codes(ecu);
    for (std::size_t i = 0; i < 3 * wanted.size(); ++i) {
        polls.replies.push_back(api.get("/api/live/next?ecu=" + polls.address));
        if (!polls.replies.back().ok() || answered_pids(polls.replies) == wanted) break;
    }
    return polls;
}

inline ::testing::AssertionResult every_pid_answered(const EcuPolls& polls, const Json& ecu,
                                                     const Json& facts) {
    for (std::size_t i = 0; i < polls.replies.size(); ++i) {
        const ApiReply& reply = polls.replies[i];
        const auto bound = i == 0 ? FIRST_LIVE_NEXT_BOUND : LIVE_NEXT_BOUND;
        if (!reply.ok() || reply.elapsed > bound)
            return ::testing::AssertionFailure() << polls.address << ": " << reply.describe();
        const Json& body = reply.body;
        // Every poll lists the whole plan: the car's ECUs with their supported PIDs.
        Json plan_addresses = Json::array();
        for (const auto& plan_ecu : body["ecus"]) {
            plan_addresses.push_back(plan_ecu["address"]);
            for (const auto& fact : facts["ecus"])
                if (fact["address"] == plan_ecu["address"] &&
                    plan_ecu["supportedPids"] != Json(live_codes(fact)))
                    return ::testing::AssertionFailure()
                           << plan_ecu["address"] << " supports " << fact["supportedPids"]
                           << ", the plan says " << plan_ecu["supportedPids"];
        }
        if (plan_addresses != addresses(read_ecus(facts)))
            return ::testing::AssertionFailure() << "plan ECUs " << plan_addresses;
        const Json& rows = body["pids"];
        if (rows.empty()) continue;
        if (rows.size() != 1 || rows[0]["id"] != body["queryPid"] ||
            rows[0].value("missing", false) || rows[0]["value"].is_null())
            return ::testing::AssertionFailure() << polls.address << " gave no value for "
                                                 << body["queryPid"] << ": " << reply.describe();
    }
    const std::set<std::string> answered = answered_pids(polls.replies);
    if (answered != live_codes(ecu))
        return ::testing::AssertionFailure()
               << polls.address << " answered " << Json(answered) << " in " << polls.replies.size()
               << " polls, it supports " << Json(live_codes(ecu));
    return ::testing::AssertionSuccess();
}

// Two frame values by their J1979 formulas (whole numbers, so no rounding
// is in question): coolant A - 40 (°C) and vehicle speed A (km/h).
inline Json spot_values_of_car(const Json& stored_values) {
    Json values = Json::object();
    auto byte_a = [&](const char* pid) {
        return std::stoi(stored_values[pid].get<std::string>().substr(0, 2), nullptr, 16);
    };
    if (stored_values.contains("0105")) values["0105"] = byte_a("0105") - 40;
    if (stored_values.contains("010D")) values["010D"] = byte_a("010D");
    return values;
}

// A freeze frame as the car keeps it: the code as listed (with its failure
// type over UDS), the PIDs held and two values, or null.
inline Json frame_summary(const Json& ecu, bool over_uds) {
    const Json& stored = ecu["freezeFrame"];
    if (stored.is_null()) return nullptr;
    Json pids = Json::array();
    for (const auto& [code, bytes] : stored["values"].items()) pids.push_back(code);
    const std::string dtc = stored["dtc"];
    return {{"code", over_uds ? dtc + "-" + ecu["failureTypes"][dtc].get<std::string>() : dtc},
            {"pids", pids},
            {"values", spot_values_of_car(stored["values"])}};
}

// The same of the API's answer for one ECU.
inline Json read_frame_summary(const Json& ecu) {
    if (!ecu.contains("freezeFrame")) return nullptr;
    const Json& frame = ecu["freezeFrame"];
    Json pids = Json::array();
    Json values = Json::object();
    for (const auto& value : frame["values"]) {
        pids.push_back(value["id"]);
        if (value["id"] == "0105" || value["id"] == "010D") values[value["id"]] = value["value"];
    }
    std::string code = frame["code"];
    if (frame.contains("failureType")) code += "-" + frame["failureType"].get<std::string>();
    return {{"code", code}, {"pids", pids}, {"values", values}};
}

// /api/diagnostics against the facts: one element per ECU read, its MIL,
// stored-code count, the three code lists and the freeze frame (with failure
// types over UDS).
inline ::testing::AssertionResult diagnostics_match(const ApiReply& reply, const Json& facts) {
    if (!reply.ok()) return ::testing::AssertionFailure() << reply.describe();
    if (reply.elapsed > DIAGNOSTICS_BOUND)
        return ::testing::AssertionFailure() << "too slow: " << reply.describe();
    const std::vector<Json> ecus = read_ecus(facts);
    const bool over_uds = read_over_uds(facts);
    const Json& listed = reply.body["ecus"];
    if (!listed.is_array() || listed.size() != ecus.size())
        return ::testing::AssertionFailure()
               << "expected ECUs " << addresses(ecus) << ": " << reply.describe();
    for (std::size_t i = 0; i < ecus.size(); ++i) {
        const Json& fact = ecus[i];
        const Json& ecu = listed[i];
        const int a = monitor_byte_a(fact);
        const Json expected = {
            {"address", fact["address"]},
            {"mil", (a & 0x80) != 0},
            {"dtcCount", a & 0x7F},
            {"ignitionType", facts["ignition"]},
            {"confirmed", listed_codes(fact, "confirmed", over_uds)},
            {"pending", listed_codes(fact, "pending", over_uds)},
            {"permanent", listed_codes(fact, "permanent", over_uds)},
            {"freezeFrame", frame_summary(fact, over_uds)},
        };
        const Json seen = {
            {"address", ecu["address"]},
            {"mil", ecu["monitors"]["mil"]},
            {"dtcCount", ecu["monitors"]["dtcCount"]},
            {"ignitionType", ecu["monitors"]["ignitionType"]},
            {"confirmed", described_codes(ecu["dtcs"]["confirmed"])},
            {"pending", described_codes(ecu["dtcs"]["pending"])},
            {"permanent", described_codes(ecu["dtcs"]["permanent"])},
            {"freezeFrame", read_frame_summary(ecu)},
        };
        if (seen != expected)
            return ::testing::AssertionFailure()
                   << "the car says " << expected.dump() << ", the API says " << seen.dump();
    }
    return ::testing::AssertionSuccess();
}

// A clear turns the MIL off, empties the confirmed and pending codes and
// erases the freeze frame; permanent codes stay until the car itself proves
// the fault gone.
inline Json after_clear(Json facts) {
    for (auto& ecu : facts["ecus"]) {
        if (ecu["monitorStatus"].is_string()) {
            const std::string status = ecu["monitorStatus"].get<std::string>();
            ecu["monitorStatus"] = "00" + status.substr(2);
        }
        ecu["confirmed"] = Json::array();
        ecu["pending"] = Json::array();
        ecu["freezeFrame"] = nullptr;
    }
    return facts;
}

}  // namespace vq::e2e
