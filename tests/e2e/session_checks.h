#pragma once
// What the API must say about a connect, checked against the simulated car's
// own facts (`velquist-sim --describe`) rather than against our parser.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "e2e/api_client.h"

namespace vq::e2e {

inline constexpr const char* NO_SESSION = "No active ELM327 session. Connect first.";
inline constexpr const char* NO_RESPONSE = "No OBD, OBDonUDS, or ZEVonUDS response from vehicle";

inline ::testing::AssertionResult succeeded(const Status& status) {
    if (status) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status.error();
}

// The protocol label the connect gives a car: classic responders are counted
// as ECUs, UDS-only responders as responders.
inline std::string protocol_label(const Json& facts) {
    int classic = 0, uds = 0;
    for (const auto& ecu : facts["ecus"]) {
        if (ecu["classicObd"].get<bool>()) ++classic;
        if (ecu["uds"].get<bool>()) ++uds;
    }
    if (classic > 0) return "OBD (SAE J1979), " + std::to_string(classic) + " ECU(s)";
    return "OBDonUDS or ZEVonUDS, " + std::to_string(uds) + " responder(s)";
}

inline ::testing::AssertionResult connected_to(const ApiReply& reply, const Json& facts) {
    if (!reply.ok()) return ::testing::AssertionFailure() << reply.describe();
    const Json& body = reply.body;
    const std::string label = protocol_label(facts);
    if (body["vehicle"]["vin"] != facts["vin"])
        return ::testing::AssertionFailure()
               << "VIN " << body["vehicle"]["vin"] << ", the car's is " << facts["vin"];
    if (body["vehicle"]["protocol"] != label || body["connection"]["protocol"]["name"] != label)
        return ::testing::AssertionFailure()
               << "protocol label is not \"" << label << "\": " << reply.describe();
    if (body["connection"]["active"] != true || body["live"]["adapter"]["connected"] != true)
        return ::testing::AssertionFailure() << "session not reported active: " << reply.describe();
    return ::testing::AssertionSuccess();
}

// Every attempt of a failed connect ended with `cause`, and the envelope
// carries them as the page's connection report expects.
inline ::testing::AssertionResult failed_on_every_attempt(const ApiReply& reply,
                                                          const std::string& cause,
                                                          std::size_t attempts) {
    if (reply.status != 502 || reply.error() != "ELM327 connection failed")
        return ::testing::AssertionFailure() << reply.describe();
    const Json& tried = reply.body["diagnostics"]["attempts"];
    if (!tried.is_array() || tried.size() != attempts)
        return ::testing::AssertionFailure()
               << "expected " << attempts << " attempts: " << reply.describe();
    std::string details;
    for (std::size_t i = 0; i < tried.size(); ++i) {
        const std::string attempt = tried[i].get<std::string>();
        if (!attempt.ends_with(": " + cause))
            return ::testing::AssertionFailure()
                   << "attempt \"" << attempt << "\" does not end with \"" << cause << "\"";
        if (i < 4) details += (i ? " | " : "") + attempt;
    }
    if (reply.details() != details)
        return ::testing::AssertionFailure()
               << "details are not the first four attempts: " << reply.describe();
    return ::testing::AssertionSuccess();
}

}  // namespace vq::e2e
