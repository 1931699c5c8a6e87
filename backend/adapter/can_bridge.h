#pragma once
// The vehicle dialogue of the CAN bridge's line protocol.
//
// Out (each line ends with a line feed):
//   BITRATE 500000 | BITRATE 250000
//   SEND <header> <frame data>     frame data = ISO 15765-2 single frame in hex
// In: "OK" acknowledges BITRATE; "RX <id> <data...>" is one received CAN
// frame; every other line is only shown in failure texts.
//
// Bringing the bridge up and choosing a CAN bus send BITRATE and set the
// link's header and label; aiming only sets the header. OBD requests go out
// as SEND lines, and the RX frames that come back become the answer's frames
// as they are. Each step gets three attempts, 100 ms apart;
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
#include <string_view>

#include "adapter/vehicle_dialogue.h"

namespace vq {

const VehicleDialogue& can_bridge_dialogue();

// The bridge's RX lines as frames: the control byte goes, a single frame
// keeps the data bytes it announces, other frames keep their remaining bytes.
// Frames of a multi-frame answer stay separate. Lines that are not RX frames
// of a CAN identifier are left out; each frame is also shown as a line
// ("7E8 41 00 BE 3F A8 13") for the texts that quote the answer.
AdapterResponse bridge_response(std::string_view text);

}  // namespace vq
