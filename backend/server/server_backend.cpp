#include "server/server_backend.h"

#include "app/recording_commands.h"

namespace vq {
namespace {

// Request jobs serialise on the state lock; a few workers keep a queued
// request from waiting on a free thread behind a long connect.
constexpr std::size_t WORKER_THREADS = 4;

}  // namespace

ServerBackend::ServerBackend(const VinService& vin_service, bool demo,
                             const std::function<void(ApiHandlers&)>& adjust)
    : clock_(real_clock()),
      devices_(make_device_provider(clock_, demo)),
      catalog_(make_program_catalog(clock_)),
      pool_(WORKER_THREADS) {
    ApiHandlers handlers = make_api_handlers(clock_, *devices_, *catalog_, vin_service);
    if (adjust) adjust(handlers);
    bridge_ = std::make_unique<CommandBridge>(make_shared_state(), std::move(handlers), pool_,
                                              windows_, make_recording_commands());
}

ServerBackend::~ServerBackend() {
    pool_.shutdown();
}

}  // namespace vq
