/*
 * Carries the parsed command line as one value: kind picks the branch in main(), and serve or
 * desktop holds that branch's options.
 */
#pragma once
// Command-line parsing of the velquist executable.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/desktop_options.h"
#include "server/http_server.h"

namespace vq {

struct CliRequest {
    enum class Kind { serve, version, help, desktop };
    // An empty argument list ends up as desktop.
    Kind kind = Kind::desktop;
    ServeOptions serve;
    DesktopOptions desktop;
    bool demo = false;
};

[[nodiscard]] Result<CliRequest> parse_command_line(std::span<const std::string_view> arguments);

std::string usage_text();

}  // namespace vq
