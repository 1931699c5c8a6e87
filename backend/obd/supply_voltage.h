#pragma once
// The vehicle's supply voltage as the adapter sees it: the adapter's own
// measurement (an ELM327's "AT RV"), else the ECU's control module voltage (Mode 01 PID 42,
// or identifier F442 on OBD on UDS).
// Lives beside the live data, not in adapter/, because the PID 42 fallback
// decodes through the PID catalog.
//
// 0 V means the vehicle gave nothing readable ("NO DATA", "UNABLE TO
// CONNECT", an empty answer, a value that is not a number). Failures:
//   the dialogue's failure of the adapter's measurement or of "0142"
//   "PID 0142 response did not include an ECU header. Raw response: <raw>"
#include "base/result.h"
#include "obd/catalog_snapshot.h"
#include "session/obd_application.h"
#include "transport/adapter_link.h"

namespace vq {

[[nodiscard]] Result<double> read_supply_voltage(
    AdapterLink& link, const CatalogSnapshot& catalog,
    ObdApplication application = ObdApplication::classic);

}  // namespace vq
