#pragma once
// What the command line tells the desktop window. Plain data: the `velquist`
// program parses it without linking the window's libraries.
#include <optional>
#include <string>

#include "app/vin_service.h"

namespace vq {

struct DesktopOptions {
    // Where the page looks up a VIN: the public service by default, none in
    // a demo unless --vin-service says so, as for serve.
    VinService vin_service;
    // A script the window runs in the page once it has loaded; it prints the
    // script's answer on standard output (the program's own tests).
    std::optional<std::string> test_script;
    // Where the desktop program is the page in a browser's app window (see
    // server/app_window.h): the browser to start with "--app=URL" instead of
    // the system's own. Given on Linux, it opens such a window there too.
    std::optional<std::string> browser;
};

}  // namespace vq
