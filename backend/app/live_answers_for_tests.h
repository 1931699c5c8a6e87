/*
 * Each helper runs one OBD service on a session and turns its result into a document with the same
 * functions the application uses. When the service fails, its error is returned before any answer
 * is built, so a test can check failure text and answers through one Result.
 */
#pragma once
// Tests only: the OBD services against the shipped catalog, and their
// answers as the page receives them (app/answers_json.h).
#include <string>

#include "app/answers_json.h"
#include "obd/diagnostics.h"
#include "obd/live_data.h"
#include "obd/shipped_catalog_for_tests.h"
#include "obd/trouble_codes.h"

namespace vq::testing {

inline Result<Json> live_answer(VehicleSession& session) {
    auto snapshot = read_live(session, shipped_catalog());
    if (!snapshot) return std::unexpected(snapshot.error());
    // Qualified to name the builder that takes a snapshot, not this helper of the same name.
    return vq::live_answer(*snapshot);
}

inline Result<Json> live_next_answer(VehicleSession& session, const std::string& ecu,
                                     const std::string& pids) {
    auto next = read_live_next(session, shipped_catalog(), ecu, pids);
    if (!next) return std::unexpected(next.error());
    // This answer is written straight to text, so it is parsed back to let tests compare members.
    return Json::parse(live_next_text(*next));
}

inline Result<Json> diagnostics_of(VehicleSession& session) {
    auto ecus = read_diagnostics(session, shipped_catalog());
    if (!ecus) return std::unexpected(ecus.error());
    return diagnostics_answer(*ecus);
}

inline Result<Json> clear_of(VehicleSession& session) {
    auto outcome = clear_dtcs(session);
    if (!outcome) return std::unexpected(outcome.error());
    return clear_answer(*outcome);
}

}  // namespace vq::testing
