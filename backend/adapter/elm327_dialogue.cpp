#include "adapter/elm327_dialogue.h"

#include <algorithm>

#include "adapter/elm327_setup.h"
#include "adapter/exchange.h"
#include "base/log.h"
#include "base/text.h"

namespace vq {
namespace {

constexpr Millis READ_VOLTAGE_TIMEOUT{2200};
// One hex digit carries the count.
constexpr std::size_t MOST_ANSWERS_IN_A_DIGIT = 15;

bool hints_wanted(const AdapterLink& link, std::size_t answers) {
    const auto state = link.response_count_hints;
    return answers >= 1 && answers <= MOST_ANSWERS_IN_A_DIGIT &&
           (state == ResponseCountHints::untried || state == ResponseCountHints::accepted);
}

// "?" and nothing else: what an adapter says to a command it cannot read.
bool refused(const AdapterResponse& response) {
    return response.frames.empty() &&
           std::ranges::any_of(response.lines, [](const std::string& line) { return line == "?"; });
}

// Adaptive timing. A prompt this long after the first answer byte, on a
// request that said how many answers to expect, shows an adapter listening
// out its time-out; after FULL_WAITS_TO_TUNE such answers in a row the
// time-out is fitted to the slowest answer seen: twice it plus a margin,
// never below MIN_TUNED nor above the adapter's default. An expected answer
// that does not come (asked again at once), or a slower one, widens it.
constexpr Millis FULL_WAIT_GAP{100};
constexpr int FULL_WAITS_TO_TUNE = 3;
constexpr Millis TUNING_MARGIN{20};
constexpr Millis MIN_TUNED{40};
constexpr Millis DEFAULT_ANSWER_TIMEOUT{200};  // AT ST 32
constexpr Millis ST_UNIT{4};
constexpr Millis TIMEOUT_COMMAND_WAIT{900};
constexpr std::string_view LONGEST_ANSWER_TIMEOUT = "AT ST FF";  // about one second

Millis::rep st_units(Millis wanted) {
    return std::clamp<Millis::rep>((wanted + ST_UNIT - Millis{1}) / ST_UNIT, 1, 0xFF);
}

std::string st_command(Millis wanted) {
    return "AT ST " + text::hex_number(std::uint64_t(st_units(wanted)), 2);
}

Status set_answer_timeout(AdapterLink& link, Millis wanted) {
    const std::string command = st_command(wanted);
    auto set = exchange(link, command, TIMEOUT_COMMAND_WAIT);
    if (!set) return std::unexpected(set.error());
    link.answer_wait.tuned = st_units(wanted) * ST_UNIT;
    log::line("elm327", "answer time-out " + std::to_string(link.answer_wait.tuned->count()) +
                            " ms (" + command + "); slowest answer " +
                            std::to_string(link.answer_wait.slowest.count()) + " ms");
    return {};
}

Millis fitted_timeout(Millis slowest) {
    return std::clamp(2 * slowest + TUNING_MARGIN, MIN_TUNED, DEFAULT_ANSWER_TIMEOUT);
}

// An expected answer that did not come within a tuned time-out may have
// been cut off by it: the time-out doubles (up to the default) and the
// caller asks again. False when there is nothing to widen.
bool widened_after_loss(AdapterLink& link) {
    const auto& tuned = link.answer_wait.tuned;
    if (!tuned || *tuned >= DEFAULT_ANSWER_TIMEOUT) return false;
    return set_answer_timeout(link, std::min(2 * *tuned, DEFAULT_ANSWER_TIMEOUT)).has_value();
}

// Learns from one answered request that said how many ECUs answer.
void tune_answer_wait(AdapterLink& link, const AdapterResponse& response) {
    AnswerWaitTuning& wait = link.answer_wait;
    if (!wait.enabled) return;
    wait.slowest = std::max(wait.slowest, response.timing.first_byte);
    if (wait.tuned) {
        if (fitted_timeout(wait.slowest) > *wait.tuned)
            (void)set_answer_timeout(link, fitted_timeout(wait.slowest));
        return;
    }
    const bool full_wait = response.timing.prompt - response.timing.first_byte >= FULL_WAIT_GAP;
    wait.full_waits = full_wait ? wait.full_waits + 1 : 0;
    if (wait.full_waits >= FULL_WAITS_TO_TUNE) (void)set_answer_timeout(link, fitted_timeout(wait.slowest));
}

// The time-out back to what the link had: the tuned one, or the default.
Status restore_answer_timeout(AdapterLink& link) {
    const Millis wanted = link.answer_wait.tuned.value_or(DEFAULT_ANSWER_TIMEOUT);
    auto set = exchange(link, st_command(wanted), TIMEOUT_COMMAND_WAIT);
    if (!set) return std::unexpected(set.error());
    return {};
}

// The adapter's time-out restarts with every frame, so a late answer after
// "response pending" reaches the caller only when the adapter listens long
// enough: the longest time-out for this request, then the link's own again.
Result<AdapterResponse> late_answer_exchange(AdapterLink& link, const std::string& plain,
                                             Millis timeout) {
    if (auto set = exchange(link, std::string(LONGEST_ANSWER_TIMEOUT), TIMEOUT_COMMAND_WAIT); !set)
        return std::unexpected(set.error());
    auto response = exchange(link, plain, timeout);
    if (auto restored = restore_answer_timeout(link); !restored)
        log::line("elm327", "answer time-out not restored after " + plain + ": " +
                                restored.error().text);
    return response;
}

Result<AdapterResponse> counted_exchange(AdapterLink& link, const std::string& plain,
                                         std::size_t answers, Millis timeout) {
    const std::string hinted = plain + text::hex_number(answers, 1);
    auto response = exchange(link, hinted, timeout);
    if (!response) return response;
    if (refused(*response)) {
        link.response_count_hints = ResponseCountHints::refused;
        log::line("elm327", "adapter refused the response count of " + hinted +
                                "; plain requests for the rest of the session");
        return exchange(link, plain, timeout);
    }
    if (link.response_count_hints == ResponseCountHints::untried) {
        link.response_count_hints = ResponseCountHints::accepted;
        log::line("elm327", "adapter takes response counts (" + hinted + ")");
    }
    if (response->frames.empty()) {
        if (widened_after_loss(link)) return exchange(link, hinted, timeout);
        return response;
    }
    tune_answer_wait(link, *response);
    return response;
}

bool is_decimal_text(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    bool digit_seen = false;
    bool point_seen = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            digit_seen = true;
        } else if (c == '.' && !point_seen) {
            point_seen = true;
        } else {
            return false;
        }
    }
    return digit_seen;
}

// The value of text is_decimal_text accepted ("-12.50"), digit by digit:
// a few digits of a voltage, where every standard library agrees.
double decimal_value(std::string_view s) {
    const bool negative = s.front() == '-';
    if (s.front() == '-' || s.front() == '+') s.remove_prefix(1);
    double value = 0;
    double scale = 1;
    bool fraction = false;
    for (char c : s) {
        if (c == '.') {
            fraction = true;
            continue;
        }
        value = value * 10 + (c - '0');
        if (fraction) scale *= 10;
    }
    return (negative ? -value : value) / scale;
}

class Elm327Dialogue final : public VehicleDialogue {
public:
    Status bring_up(AdapterLink& link, const ProtocolDescriptor& protocol,
                    AdapterReset reset) const override {
        return initialise_adapter(link, protocol, reset);
    }

    Status select_can_bus(AdapterLink& link, const CanBus& bus) const override {
        return select_elm327_can_bus(link, bus);
    }

    Status aim(AdapterLink& link, CanId target) const override {
        if (link.header == target) return {};
        return set_elm327_header(link, target);
    }

    Result<AdapterResponse> request(AdapterLink& link, const ObdRequest& request,
                                    Millis timeout) const override {
        const std::string plain = text::hex_bytes(request.bytes);
        auto response = request.may_answer_late ? late_answer_exchange(link, plain, timeout)
                        : hints_wanted(link, request.expected_answers)
                            ? counted_exchange(link, plain, request.expected_answers, timeout)
                            : exchange(link, plain, timeout);
        if (response && refused(*response))
            return fail(FailureKind::device, "ELM327 did not take the request " + plain + " (?)");
        return response;
    }

    Result<std::optional<double>> adapter_voltage(AdapterLink& link) const override {
        auto reading = exchange(link, "AT RV", READ_VOLTAGE_TIMEOUT);
        if (!reading) return std::unexpected(reading.error());
        return voltage_in(reading->raw);
    }

    ControlBytes control_bytes() const override { return ControlBytes::may_lead; }
};

}  // namespace

const VehicleDialogue& elm327_dialogue() {
    static const Elm327Dialogue dialogue;
    return dialogue;
}

std::optional<double> voltage_in(std::string_view answer) {
    for (auto token : text::split_whitespace(answer)) {
        while (!token.empty() && (token.back() == 'V' || token.back() == 'v'))
            token.remove_suffix(1);
        if (!is_decimal_text(token)) continue;
        return decimal_value(token);
    }
    return std::nullopt;
}

}  // namespace vq
