#pragma once
// The vehicle dialogue of an ELM327: AT commands and hex text over the
// exchange (exchange.h).
//
// Requests whose number of answering ECUs is known carry it as one hex digit
// after the request ("010C1"), as the link's ResponseCountHints allow. An
// adapter that answers "?" to the digit gets plain requests for the rest of
// the link's life, and the refused request goes out again at once without it,
// so finding out costs no value. A "?" to a request sent as it stands is that
// request's failure ("ELM327 did not take the request <hex> (?)").
//
// Adaptive timing: an adapter that takes the digit yet listens out its whole
// time-out (its prompt comes 100 ms or more after the answer, three hinted
// answers in a row) gets "AT ST" fitted to the slowest answer it showed:
// twice that plus 20 ms, between 40 and 200 ms.
//
// A request that may be answered late (ObdRequest::may_answer_late) goes out
// with the longest time-out ("AT ST FF", about one second after each frame,
// so that the answer after "response pending" still comes before the
// prompt), and the link's own time-out is set again after it. A slower answer later, or an
// expected answer that did not come, widens it again; it never narrows.
#include <optional>
#include <string_view>

#include "adapter/vehicle_dialogue.h"

namespace vq {

const VehicleDialogue& elm327_dialogue();

// "12.6V" -> 12.6: the first token of an "AT RV" answer that is a plain
// decimal number once its trailing V characters are gone.
std::optional<double> voltage_in(std::string_view answer);

}  // namespace vq
