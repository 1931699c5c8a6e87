#include "obd/counted_request.h"

#include <algorithm>

#include "adapter/exchange.h"
#include "base/log.h"
#include "base/text.h"

namespace vq {
namespace {

// One hex digit carries the count.
constexpr std::size_t MOST_ANSWERS_IN_A_DIGIT = 15;

bool hints_wanted(const VehicleSession& session, std::size_t answers) {
    const auto state = session.response_count_hints;
    return answers >= 1 && answers <= MOST_ANSWERS_IN_A_DIGIT &&
           (state == ResponseCountHints::untried || state == ResponseCountHints::accepted);
}

// "?" and nothing else: what an adapter says to a command it cannot read.
bool refused(const AdapterResponse& response) {
    return response.frames.empty() &&
           std::ranges::any_of(response.lines, [](const std::string& line) { return line == "?"; });
}

}  // namespace

Result<AdapterResponse> request_counted(VehicleSession& session, std::string_view request,
                                        std::size_t answers, Millis timeout) {
    if (!hints_wanted(session, answers)) return exchange(session.link, request, timeout);

    const std::string hinted = std::string(request) + text::hex_number(answers, 1);
    auto response = exchange(session.link, hinted, timeout);
    if (!response) return response;
    if (refused(*response)) {
        session.response_count_hints = ResponseCountHints::refused;
        log::line("live", "adapter refused the response count of " + hinted +
                              "; plain requests for the rest of the session");
        return exchange(session.link, request, timeout);
    }
    if (session.response_count_hints == ResponseCountHints::untried) {
        session.response_count_hints = ResponseCountHints::accepted;
        log::line("live", "adapter takes response counts (" + hinted + ")");
    }
    return response;
}

}  // namespace vq
