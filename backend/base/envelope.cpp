/*
 * Turns a failure into the compact JSON text of an error. The overload for a whole failure picks
 * one of the two title-and-details overloads, by whether connect diagnostics are attached. Both
 * end in to_compact_text, so bytes that are not UTF-8 are replaced instead of making the error
 * report itself fail.
 */
#include "base/envelope.h"

#include "base/version.h"

namespace vq {
namespace {

// Starts from an explicit array, because a default Json is null and an empty list must be written
// as [].
Json string_array(const std::vector<std::string>& texts) {
    Json array = Json::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

}  // namespace

Json diagnostics_json(const ConnectDiagnostics& record) {
    return {{"appVersion", PROGRAM_VERSION},
            {"transport", record.transport},
            {"portCandidates", string_array(record.port_candidates)},
            {"protocolCandidates", string_array(record.protocol_candidates)},
            {"baudCandidates", string_array(record.baud_candidates)},
            {"attempts", string_array(record.attempts)}};
}

std::string envelope(std::string_view title, std::string_view details) {
    return to_compact_text(Json{{"error", title}, {"details", details}});
}

std::string envelope(std::string_view title, std::string_view details, const Json& diagnostics) {
    return to_compact_text(
        Json{{"error", title}, {"details", details}, {"diagnostics", diagnostics}});
}

std::string envelope(const Failure& failure) {
    if (failure.diagnostics)
        return envelope(failure.title, failure.text, diagnostics_json(*failure.diagnostics));
    return envelope(failure.title, failure.text);
}

}  // namespace vq
