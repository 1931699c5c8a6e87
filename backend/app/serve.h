#pragma once
#include "app/cli.h"

namespace vq {

// Runs `velquist serve` until SIGINT or SIGTERM; returns the exit status.
int run_serve(const CliRequest& request);

}  // namespace vq
