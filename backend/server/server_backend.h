#pragma once
// What stands behind a local server, for `velquist serve` and for the app
// window alike: the adapters (with the simulated ones in a demo), the PID
// catalog, the worker threads and the command bridge over them.
#include <functional>
#include <memory>

#include "app/backend_handlers.h"
#include "app/command_bridge.h"
#include "app/devices.h"
#include "app/vin_service.h"
#include "obd/pid_catalog.h"

namespace vq {

class ServerBackend {
public:
    // `adjust` may change the handlers before the bridge takes them.
    ServerBackend(const VinService& vin_service, bool demo,
                  const std::function<void(ApiHandlers&)>& adjust = {});
    ~ServerBackend();

    Clock& clock() { return clock_; }
    CommandBridge& bridge() { return *bridge_; }

private:
    Clock& clock_;
    std::unique_ptr<DeviceProvider> devices_;
    std::unique_ptr<PidCatalog> catalog_;
    WorkerPool pool_;
    NoWindowHost windows_;
    std::unique_ptr<CommandBridge> bridge_;
};

}  // namespace vq
