#pragma once
// Wires the routes to the handlers of the session, transport and OBD layers.
// Each vehicle request decodes against one snapshot of `catalog`, taken when
// it starts.
#include "app/api_router.h"
#include "app/vin_service.h"
#include "base/clock.h"
#include "obd/pid_catalog.h"
#include "transport/device_provider.h"

namespace vq {

// GET /api/raw/scan: one live snapshot and one diagnostics answer. Fails as
// either of them fails (the live read's watchdog included).
[[nodiscard]] Result<Json> read_raw_scan(VehicleSession& session, const CatalogSnapshot& catalog);

ApiHandlers make_api_handlers(Clock& clock, DeviceProvider& devices, PidCatalog& catalog,
                              const VinService& vin_service = {});

}  // namespace vq
