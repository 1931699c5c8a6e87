#pragma once
// Freeze frames of an OBD-on-UDS vehicle: each ECU's DTC snapshot record 00
// (dtc_snapshots.h), held and refreshed as the Mode 02 frames are
// (freeze_frames.h).
//
// One functional 19 03 names, per ECU, the code whose snapshot it holds. An
// ECU naming the code and failure type of the frame the session holds keeps
// it; each other one is asked for its snapshot with 19 04 on its own
// identifier, and the values are decoded against the catalog exactly as live
// values are (F40C is 010C). How long each value is comes from what the ECU
// gave for that identifier alone: the live reads' lengths, else one 22 F4xx
// to that ECU. Every request fits one CAN frame.
//
// Never fails: a request that fails or goes unanswered, or an ECU that
// refuses the snapshot it named, leaves that ECU without a frame this time
// (logged), and the next read tries again. An ECU that refuses to give a
// value alone keeps the frame's values before it.
#include <map>
#include <string>

#include "obd/catalog_snapshot.h"
#include "session/vehicle_session.h"

namespace vq {

// ECU address -> its frame; ECUs without one are absent. Also what the
// session keeps for the next read.
std::map<std::string, FreezeFrame> read_uds_freeze_frames(VehicleSession& session,
                                                          const CatalogSnapshot& catalog);

}  // namespace vq
