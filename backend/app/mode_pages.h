#pragma once
// GET /api/mode/XX: one page document per J1979 service 01 to 0A. Mode 01
// comes from a live snapshot, Modes 03, 07 and 0A from the merged
// trouble-code read, Mode 09 from the vehicle information of the connect;
// the others are fixed placeholders and send nothing to the vehicle. Any
// other code is answered (not failed) with {"error": "Unsupported J1979 mode"}.
//
// Failures: read_live's on Mode 01 (the watchdog's included), the
// trouble-code read's on Modes 03, 07 and 0A.
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "obd/catalog_snapshot.h"
#include "session/vehicle_session.h"

namespace vq {

[[nodiscard]] Result<Json> read_mode_page(VehicleSession& session, const CatalogSnapshot& catalog,
                                          std::string_view code);

}  // namespace vq
