#pragma once
#include "server/http_server.h"

namespace vq {

// Runs `velquist serve` until SIGINT or SIGTERM; returns the exit status.
// `demo` adds the simulated adapters.
int run_serve(const ServeOptions& options, bool demo);

}  // namespace vq
