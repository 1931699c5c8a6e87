#pragma once
// The ELM327 dialogue emulated on top of the CAN bridge's line protocol.
//
// Out (each line ends with a line feed):
//   BITRATE 500000 | BITRATE 250000
//   SEND <header> <frame data>     frame data = ISO 15765-2 single frame in hex
// In: "OK" acknowledges BITRATE; "RX <id> <data...>" is one received CAN
// frame; every other line is only shown in failure texts.
//
// AT commands are answered here ("AT SH" and "AT SP" change the link's
// header and label, "AT SP" also sends BITRATE); OBD requests go out as SEND
// lines, and the RX frames that come back are rebuilt into "7E8 41 00 ..."
// lines for the framing. Each exchange gets three attempts, 100 ms apart;
// each attempt waits one read time-out for the first frame (a CAN ECU
// answers within tens of milliseconds), never the caller's whole time-out.
//
// Failures of one attempt (the last one is returned with
// " (3 PiCAN2 attempts)" appended, or " (connect budget used up)" when the
// link's deadline ends the attempts early):
//   "Invalid OBD command for PiCAN2 bridge: <command>"
//   "PiCAN2 bitrate command failed: <text>"    "PiCAN2 bitrate reply failed: <text>"
//   "PiCAN2 short drain timeout setup failed: <text>"
//   "PiCAN2 response drain timeout setup failed: <text>"
//   "PiCAN2 read timeout restore failed: <text>"
//   "PiCAN2 write failed: <text>"              "PiCAN2 read failed: <text>"
//   "PiCAN2 bridge timeout for SEND <header> <data>. Raw bridge data: <raw or <none>>"
//       no frame came back (FailureKind::no_answer); for the trouble-code
//       requests 03, 07 and 0A a bridge that acknowledged with "OK" answers
//       "NO DATA" instead: it took the request and no ECU had codes to send
#include <string>
#include <string_view>
#include <vector>

#include "adapter/framing.h"
#include "base/result.h"
#include "transport/adapter_link.h"

namespace vq {

[[nodiscard]] Result<AdapterResponse> exchange_can_bridge(AdapterLink& link,
                                                          std::string_view command, Millis timeout);

// Turns the bridge's RX lines into "<id> <byte> <byte> ..." lines: the
// control byte goes, a single frame keeps the data bytes it announces, other
// frames keep their remaining bytes. Frames of a multi-frame answer stay
// separate lines. Lines that are not RX frames are left out.
std::vector<std::string> rebuild_bridge_lines(std::string_view text);

}  // namespace vq
