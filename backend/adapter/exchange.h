#pragma once
// The one way a command reaches the vehicle: send a command text over the
// open link and return the adapter's framed answer. CAN-bridge links get the
// ELM327 dialogue emulated, so callers never ask which adapter is attached.
//
// Failures (the link stays open and usable; late answers are read as part of
// the next exchange):
//   "Write failed for <command>: <transport text>"
//   "Read failed for <command>: <transport text>"
//   "ELM327 timeout for command <command>"   no prompt before the deadline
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
