#pragma once
// Command-line parsing of the velquist executable.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/http_server.h"
#include "base/result.h"

namespace vq {

struct DesktopOptions {
    // The VIN service's base address; empty turns the page's lookup off.
    // Unset means the default, or off in demo mode, so a demo never reaches
    // out to the internet.
    std::optional<std::string> vin_service;
    // A script the window runs in the page once it has loaded; it prints the
    // script's answer on standard output (the program's own tests).
    std::optional<std::string> test_script;
};

struct CliRequest {
    enum class Kind { serve, version, help, desktop };
    Kind kind = Kind::desktop;
    ServeOptions serve;
    DesktopOptions desktop;
    bool demo = false;
};

[[nodiscard]] Result<CliRequest> parse_command_line(std::span<const std::string_view> arguments);

std::string usage_text();

// The VIN service base the desktop page is given (see DesktopOptions).
std::string vin_service_base(const CliRequest& request);

}  // namespace vq
