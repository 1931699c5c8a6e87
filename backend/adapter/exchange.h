#pragma once
// The one way a command reaches the vehicle: send a command text over the
// open link and return the adapter's framed answer. CAN-bridge links get the
// ELM327 dialogue emulated, so callers never ask which adapter is attached.
//
// Before an ELM327 command is written, whatever already waits in the input
// (the late answer of an exchange that timed out, say) is read and dropped,
// with a "[Velquist][elm327]" line saying what went; an answer that arrives
// late but after the next command was written is told apart by the services,
// which take an answer only when it starts with their own service and PID.
//
// Failures (the link stays open and usable):
//   "Write failed for <command>: <transport text>"
//   "Read failed for <command>: <transport text>"
//   "ELM327 timeout for command <command>"   no prompt before the deadline
//                                            (FailureKind::no_answer)
//   "Connect budget used up before <command>"  the link's deadline has
//                                              passed; nothing was sent
//   the CAN-bridge texts of can_bridge.h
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
