#pragma once
// Freeze frames (Mode 02, frame 0) of every ECU that keeps one.
//
// One functional request for PID 02 names, per ECU, the code that stored its
// frame (00 00: no frame). An ECU naming the code of the frame the session
// already holds keeps it; for the others the frame's supported maps
// (02 00 00, 02 20 00 ... as far as they chain) and then each PID of it are
// asked, one PID per request as every bus allows, and decoded against the
// catalog exactly as Mode 01 values are. Every answer of a freeze-frame
// request is "42 <PID> <frame> <data>" and fits one CAN frame.
//
// Never fails: a frame is a help beside the codes, not a reason to lose them.
// A request that fails leaves the ECUs it concerned without a frame this time
// (logged), and the next read tries again. An ECU that kept silent on one of
// its frame's PIDs has its frame shown without that value and read again
// next time; one that refused a PID has said its word.
#include <map>
#include <string>

#include "obd/catalog_snapshot.h"
#include "session/vehicle_session.h"

namespace vq {

// ECU address -> its frame; ECUs without one are absent. Also what the
// session keeps for the next read.
std::map<std::string, FreezeFrame> read_freeze_frames(VehicleSession& session,
                                                      const CatalogSnapshot& catalog);

}  // namespace vq
