/*
 * Turns the hex text of an OBD request into bytes and hands them to the link's dialogue; the
 * public functions share one helper and differ only in the answer count and late-answer flag they
 * pass.
 */
#include "obd/counted_request.h"

#include "adapter/vehicle_dialogue.h"
#include "base/text.h"

namespace vq {
namespace {

Result<AdapterResponse> send(AdapterLink& link, std::string_view request, std::size_t answers,
                             Millis timeout, bool may_answer_late = false) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < request.size(); i += 2) {
        auto byte = text::parse_hex_byte(request.substr(i, 2));
        if (!byte) break;
        bytes.push_back(*byte);
    }
    // The loop stops at the first pair that is not hex and never reads an odd last digit, so
    // comparing lengths catches both: "010" gives one byte, 2 is not 3, and the request fails
    // before anything is sent.
    if (bytes.empty() || bytes.size() * 2 != request.size())
        return fail(FailureKind::bad_request, "Invalid OBD request: " + std::string(request));
    return dialogue_for(link).request(link, ObdRequest{std::move(bytes), answers, may_answer_late},
                                      timeout);
}

}  // namespace

Result<AdapterResponse> request_counted(VehicleSession& session, std::string_view request,
                                        std::size_t answers, Millis timeout) {
    return send(session.link, request, answers, timeout);
}

Result<AdapterResponse> request_vehicle(AdapterLink& link, std::string_view request,
                                        Millis timeout) {
    return send(link, request, 0, timeout);
}

Result<AdapterResponse> request_late_answer(AdapterLink& link, std::string_view request,
                                            Millis timeout) {
    return send(link, request, 0, timeout, true);
}

}  // namespace vq
