#pragma once
// The ELM327's exchange: send a command text over the open link and return
// the adapter's framed answer. Only the ELM327 dialogue (elm327_dialogue.h,
// elm327_setup.h) speaks it; everything above adapter/ goes through the
// vehicle dialogue (vehicle_dialogue.h).
//
// Before an ELM327 command is written, whatever already waits in the input
// (the late answer of an exchange that timed out, say) is read and dropped,
// with a "[Velquist][elm327]" line saying what went; an answer that arrives
// late but after the next command was written is told apart by the services,
// which take an answer only when it starts with their own service and PID.
//
// An adapter that gives no prompt in time is interrupted (one space, then a
// wait for its prompt) before the failure returns, so that the next command
// finds it listening. An answer that shows an automatic protocol search
// ("SEARCHING...") is waited for past the time-out, within the link's
// deadline, for as long as a search through every bus takes.
//
// An ECU that answers "response pending" (7F xx 78) is given up to P2*
// (5 s, uds_answer.h) for its answer: the wait for the prompt ends no sooner
// than that after each pending answer, and when the adapter gives its prompt
// with the pending answer alone, reading goes on (nothing written) for the
// late answer's lines and their prompt.
//
// Failures (the link stays open and usable, unless it closed):
//   "Write failed for <command>: <transport text>"
//   "Read failed for <command>: <transport text>"
//   "ELM327 timeout for command <command>"   no prompt before the deadline
//                                            (FailureKind::no_answer)
//   "Connect budget used up before <command>"  the link's deadline has
//                                              passed; nothing was sent
//   "Read failed for <command>: the adapter closed the link"
//                                            (FailureKind::link_closed; the
//                                            link is gone)
#include <string_view>

#include "adapter/framing.h"
#include "base/result.h"
#include "transport/adapter_link.h"

namespace vq {

// `command` is sent unchanged ("AT Z", "0100"); the carriage return is added
// here. The deadline counts from the end of the write (or is the link's own
// deadline, when that comes first) and is checked before each read, so an
// exchange can last `timeout` plus one read time-out.
[[nodiscard]] Result<AdapterResponse> exchange(AdapterLink& link, std::string_view command,
                                               Millis timeout);

}  // namespace vq
