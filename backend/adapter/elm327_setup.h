#pragma once
// ELM327 dialogues built on the exchange: the bring-up after a link opens,
// and choosing the CAN bus with its functional identifier.
#include "adapter/vehicle_dialogue.h"
#include "base/result.h"
#include "transport/adapter_catalog.h"
#include "transport/adapter_link.h"

namespace vq {

// Reset ("AT Z", "AT WS" or "AT D" as `reset` says), echo, line feeds and
// spaces off, the candidate's protocol, headers on; the link's protocol label
// becomes the "AT DP" answer. A failing exchange ends the bring-up with its
// failure (FailureKind::link_closed when the adapter dropped the link, as some
// do on "AT Z"), and so does "?" to any command but "AT DP":
//   "ELM327 did not take the command <command> (?)"
[[nodiscard]] Status initialise_adapter(AdapterLink& link, const ProtocolDescriptor& protocol,
                                        AdapterReset reset = AdapterReset::full);

// Selects protocol 6 or 7 and the functional request header. The link's
// header changes only when both exchanges succeed. Refused before anything
// is sent:
//   "Unsupported regulated OBD CAN bitrate: <bitrate>"    anything but 500000
[[nodiscard]] Status select_elm327_can_bus(AdapterLink& link, const CanBus& bus);

// "AT SH <id>"; the link's header changes only when the adapter took it.
[[nodiscard]] Status set_elm327_header(AdapterLink& link, CanId target);

}  // namespace vq
