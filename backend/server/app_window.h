#pragma once
// The desktop program where it has no embedded web view (Windows): the local
// server runs in this process on a free loopback port and the page opens in
// an app window of the system's browser. Only that window may drive the
// adapter: its address carries this launch's secret, which the first page
// load turns into the page's cookie (the address then drops it). When the
// page's heartbeat stops (the window was closed), the adapter link is closed
// and the program ends.
#include <optional>
#include <string>

#include "app/vin_service.h"

namespace vq {

struct AppWindowOptions {
    VinService vin_service;
    bool demo = false;
    std::optional<std::string> browser;  // else the system's choice (app_browser.h)
};

// Runs until the window has gone or a stop is asked for; the exit status.
int run_app_window(const AppWindowOptions& options);

}  // namespace vq
