#pragma once
// Command-line parsing of the velquist executable.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/http_server.h"
#include "app/vin_service.h"
#include "base/result.h"

namespace vq {

struct DesktopOptions {
    // Where the page looks up a VIN: the public service by default, none in
    // a demo unless --vin-service says so, as for serve.
    VinService vin_service;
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

}  // namespace vq
